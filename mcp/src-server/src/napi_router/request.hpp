// A request record describes itself with one field table, which drives both the reading of a
// call's arguments and the tool's input schema:
//
//   struct GreetRequest {
//     std::string name;
//     std::optional<bool> loud;
//
//     RequestTable table() {
//       return {"GreetRequest", {{"name", &name, "Who"}, {"loud", &loud, "Whether to shout"}}};
//     }
//   };

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json.hpp"
#include "result.hpp"

namespace sidlow {

/// A required field that holds one variant of an enumeration.
struct Choice {
  struct Variant {
    std::string_view name;
    std::string_view description;
  };

  std::string_view type_name;
  std::vector<Variant> variants;
  /// Stores the variant with this index in the record.
  std::function<void(std::size_t)> select;
};

struct Field {
  /// Where the value goes. Texts, lists and choices are required; a plain `bool` defaults to false.
  using Target =
      std::variant<std::string*, std::optional<std::string>*, std::optional<std::int32_t>*,
                   std::optional<bool>*, bool*, std::vector<std::string>*, Choice>;

  std::string_view name;
  Target target;
  /// A field without one is accepted, but left out of the schema.
  std::string_view description;

  [[nodiscard]] bool is_required() const;
};

struct RequestTable {
  std::string_view name;
  std::vector<Field> fields;
};

/// Fills the table's record from an object, by name, or from an array, by position.
[[nodiscard]] Result<> read_request(const RequestTable& table, const Json& arguments);

[[nodiscard]] Json input_schema(const RequestTable& table);

template <class Request>
[[nodiscard]] Result<Request> deserialize(const Json& arguments) {
  Request request{};
  if (const auto read = read_request(request.table(), arguments); !read) return pass_on(read);
  return request;
}

template <class Request>
[[nodiscard]] Json input_schema_for() {
  Request request{};
  return input_schema(request.table());
}

}  // namespace sidlow
