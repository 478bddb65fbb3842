#include "napi_router/request.hpp"

#include <algorithm>
#include <utility>

#include "text.hpp"

namespace sidlow {
namespace {

Result<> read(const Json& value, std::string* target) {
  if (!value.is_string()) return invalid_type(value, "a string");
  value.get_to(*target);
  return {};
}

Result<> read(const Json& value, bool* target) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  value.get_to(*target);
  return {};
}

Result<> read(const Json& value, std::int32_t* target) {
  if (!value.is_number_integer()) return invalid_type(value, "i32");
  const bool fits = value.is_number_unsigned()
                        ? std::in_range<std::int32_t>(value.get<std::uint64_t>())
                        : std::in_range<std::int32_t>(value.get<std::int64_t>());
  if (!fits) return fail("invalid value: integer `{}`, expected i32", to_compact(value));
  value.get_to(*target);
  return {};
}

Result<> read(const Json& value, std::vector<std::string>* target) {
  if (!value.is_array()) return invalid_type(value, "a sequence");
  for (const auto& element : value) {
    if (auto done = read(element, &target->emplace_back()); !done) return done;
  }
  return {};
}

template <class T>
Result<> read(const Json& value, std::optional<T>* target) {
  if (value.is_null()) return {};
  return read(value, &target->emplace());
}

/// A variant is written as its name, or as an object whose one member has that name and no value.
Result<> read(const Json& value, const Choice& choice) {
  if (!value.is_string() && !value.is_object()) return invalid_type(value, "string or map");
  if (value.size() != 1) return fail("invalid value: map, expected map with a single key");

  const auto name = value.is_string() ? value.get<std::string>() : value.begin().key();
  const auto found = std::ranges::find(choice.variants, name, &Choice::Variant::name);
  if (found == choice.variants.end()) {
    std::vector<std::string_view> names(choice.variants.size());
    std::ranges::transform(choice.variants, names.begin(), &Choice::Variant::name);
    return fail("unknown variant `{}`, expected `{}`", name, text::join(names, "` or `"));
  }
  if (value.is_object() && !value.front().is_null()) return invalid_type(value.front(), "unit");
  choice.select(static_cast<std::size_t>(found - choice.variants.begin()));
  return {};
}

Result<> read_field(const Json& value, const Field& field) {
  return std::visit([&](const auto& target) { return read(value, target); }, field.target);
}

Result<> read_by_name(const RequestTable& table, const Json& object) {
  for (const auto& [name, value] : object.items()) {
    const auto field = std::ranges::find(table.fields, name, &Field::name);
    if (field == table.fields.end()) continue;
    if (auto done = read_field(value, *field); !done) return done;
  }
  for (const auto& field : table.fields) {
    if (field.is_required() && !object.contains(field.name)) {
      return fail("missing field `{}`", field.name);
    }
  }
  return {};
}

Result<> read_by_position(const RequestTable& table, const Json& array) {
  const auto count = table.fields.size();
  for (std::size_t index = 0; index < count; ++index) {
    const auto& field = table.fields[index];
    if (index < array.size()) {
      if (auto done = read_field(array[index], field); !done) return done;
    } else if (!std::holds_alternative<bool*>(field.target)) {
      return fail("invalid length {}, expected struct {} with {} element{}", array.size(),
                  table.name, count, count == 1 ? "" : "s");
    }
  }
  if (array.size() > count) {
    return fail("invalid length {}, expected fewer elements in array", array.size());
  }
  return {};
}

}  // namespace

bool Field::is_required() const {
  return std::holds_alternative<std::string*>(target) ||
         std::holds_alternative<std::vector<std::string>*>(target) ||
         std::holds_alternative<Choice>(target);
}

Result<> read_request(const RequestTable& table, const Json& arguments) {
  if (arguments.is_object()) return read_by_name(table, arguments);
  if (arguments.is_array()) return read_by_position(table, arguments);
  return invalid_type(arguments, fmt::format("struct {}", table.name));
}

}  // namespace sidlow
