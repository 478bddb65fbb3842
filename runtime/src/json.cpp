#include "json.hpp"

#include <algorithm>

#include "text.hpp"

namespace sidlow {
namespace {

/// Refuses what the library's parser would let through: any depth, and a NUL as the end.
Result<> check_limits(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\0') return tl::unexpected(at_position("unexpected NUL character", text, at));
    if (c == '"') {
      in_string = !in_string;
    } else if (in_string) {
      if (c == '\\') ++at;
    } else if (c == '[' || c == '{') {
      if (++depth > max_json_depth) {
        return tl::unexpected(at_position("nesting too deep", text, at));
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return {};
}

/// The library's reason, without its heading and without the input that it quotes, which may be
/// of any length.
std::string_view reason_of(const Json::parse_error& error) {
  std::string_view reason = error.what();
  reason.remove_prefix(reason.find(": ") + 2);
  return reason.substr(0, reason.find("; last read"));
}

/// The shortest text that reads back as the same number: 1.5, 5.0, 1e20, 1e-7.
std::string format_double(double number) {
  auto digits = text::replace_all(fmt::format("{}", number), "e+", "e");
  if (digits.find_first_of(".en") == std::string::npos) digits += ".0";
  return text::replace_all(digits, "e-0", "e-");
}

std::string describe(const Json& value) {
  if (value.is_boolean()) return fmt::format("boolean `{}`", value.get<bool>());
  if (value.is_number_integer()) return fmt::format("integer `{}`", value.dump());
  if (value.is_number()) {
    return fmt::format("floating point `{}`", format_double(value.get<double>()));
  }
  if (value.is_string()) return "string " + text::quote(value.get_ref<const std::string&>());
  if (value.is_array()) return "sequence";
  return value.is_object() ? "map" : "null";
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  if (const auto checked = check_limits(text); !checked) return pass_on(checked);
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& error) {
    return tl::unexpected(at_position(reason_of(error), text, error.byte - 1));
  } catch (const Json::out_of_range& error) {
    // This error has no position, but it quotes the number.
    const auto number = text::split(error.what(), '\'').at(1);
    return tl::unexpected(at_position("number out of range", text, text.find(number)));
  }
}

std::string at_position(std::string_view what, std::string_view text, std::size_t offset) {
  const auto before = text.substr(0, offset);
  const auto line_start = before.rfind('\n') + 1;
  return fmt::format("{} at line {} column {}", what, std::ranges::count(before, '\n') + 1,
                     before.size() - line_start + 1);
}

const Json& member(const Json& value, std::string_view name) {
  static const auto& absent = *new Json;
  const auto found = value.find(name);
  return found == value.end() ? absent : *found;
}

std::optional<std::string> text_member(const Json& value, std::string_view name) {
  const auto& found = member(value, name);
  if (!found.is_string()) return std::nullopt;
  return found.get<std::string>();
}

tl::unexpected<std::string> invalid_type(const Json& value, std::string_view expected) {
  return fail("invalid type: {}, expected {}", describe(value), expected);
}

}  // namespace sidlow
