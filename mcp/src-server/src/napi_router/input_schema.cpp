// The JSON Schema (2020-12) of a request record. It only describes: calls are not checked
// against it.

#include "napi_router/request.hpp"

namespace sidlow {
namespace {

/// The schema of each kind of field.
struct Property {
  Json operator()(std::string* /*kind*/) const { return {{"type", "string"}}; }

  Json operator()(std::optional<std::string>* /*kind*/) const {
    return {{"type", "string"}, {"nullable", true}};
  }

  Json operator()(std::optional<std::int32_t>* /*kind*/) const {
    return {{"type", "integer"}, {"format", "int32"}, {"nullable", true}};
  }

  Json operator()(std::optional<bool>* /*kind*/) const {
    return {{"type", "boolean"}, {"nullable", true}};
  }

  Json operator()(bool* /*kind*/) const { return {{"type", "boolean"}, {"default", false}}; }

  Json operator()(std::vector<std::string>* /*kind*/) const {
    return {{"type", "array"}, {"items", {{"type", "string"}}}};
  }

  Json operator()(const Choice& choice) const {
    return {{"$ref", fmt::format("#/$defs/{}", choice.type_name)}};
  }
};

Json definition_of(const Choice& choice) {
  Json definition;
  for (const auto& [name, description] : choice.variants) {
    definition["oneOf"].push_back(
        {{"type", "string"}, {"const", name}, {"description", description}});
  }
  return definition;
}

}  // namespace

Json input_schema(const RequestTable& table) {
  Json schema{{"title", table.name}, {"type", "object"}};
  for (const auto& field : table.fields) {
    if (field.description.empty()) continue;
    auto& property = schema["properties"][field.name] = std::visit(Property(), field.target);
    property["description"] = field.description;
    if (field.is_required()) schema["required"].push_back(field.name);
    if (const auto* choice = std::get_if<Choice>(&field.target)) {
      schema["$defs"][choice->type_name] = definition_of(*choice);
    }
  }
  return schema;
}

}  // namespace sidlow
