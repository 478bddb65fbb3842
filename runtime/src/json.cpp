/*
 * Reads JSON text through the library and writes it with a writer of its own. Input passes a scan
 * for depth and NUL before the library sees it, and the exceptions of the library's parser become
 * messages with a line and column. Output of either JSON type goes through the Writer template,
 * which keeps the open arrays and objects on a list in place of recursion. The remaining functions
 * look up members and word the errors about them.
 */
#include "json.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "text.hpp"

namespace sidlow {
namespace {

/// Refuses what the library's parser would let through: any depth, and a NUL as the end.
Result<> check_limits(std::string_view text) {
  // Counts the brackets that are open outside strings. Whether they match is left to the parser.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\0') return tl::unexpected(at_position("unexpected NUL character", text, at));
    if (c == '"') {
      in_string = !in_string;
    } else if (in_string) {
      // Skips the escaped character, so the quote in \" does not end the string.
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
  // The heading ends at the first ": ", after the library's own line and column, which
  // at_position() supplies instead. The result is a view into the message of `error` and must not
  // outlive it.
  reason.remove_prefix(reason.find(": ") + 2);
  return reason.substr(0, reason.find("; last read"));
}

/// The shortest text that reads back as the same number: 1.5, 5.0, 1e20, 1e-7.
std::string format_double(double number) {
  auto digits = text::replace_all(fmt::format("{}", number), "e+", "e");
  // 5.0 is formatted as "5" and gets ".0", so that it reads back as a floating point number. The
  // "n" in the set leaves "inf" and "nan" alone.
  if (digits.find_first_of(".en") == std::string::npos) digits += ".0";
  return text::replace_all(digits, "e-0", "e-");
}

/// Writes a value with a list of the arrays and objects that it is inside, not with a call for
/// each level, since outside text may nest deeper than a stack allows.
template <class Value>
class Writer {
public:
  /// `indent` 0 writes the compact form.
  explicit Writer(std::size_t indent) : indent_(indent) {}

  // Callable only on a temporary, because it moves the text out and leaves the writer used up.
  // Each round of the loop either closes the innermost container or writes its next element. In
  // the compact form, [1,{}] opens the list, writes 1, then a comma and the empty object, and then
  // closes.
  std::string write(const Value& value) && {
    start(value);
    while (!open_.empty()) {
      auto& level = open_.back();
      if (level.next == level.container->cend()) {
        // Chosen before the pop, which destroys `level`. The line break comes after it, so that
        // the bracket is indented like the line that opened the container.
        const char close = level.container->is_object() ? '}' : ']';
        open_.pop_back();
        line_break();
        out_ += close;
        continue;
      }
      if (level.next != level.container->cbegin()) out_ += ',';
      line_break();
      if (level.container->is_object()) {
        write_string(level.next.key());
        out_ += indent_ == 0 ? ":" : ": ";
      }
      // The iterator moves on before start(), which may put a child on top of the list. `element`
      // refers into the value being written, so it stays valid when the list grows.
      const auto& element = *level.next++;
      start(element);  // This may move `level`.
    }
    return std::move(out_);
  }

private:
  // Points into the value given to write(), which must stay unchanged until the text is complete.
  struct Level {
    const Value* container;
    typename Value::const_iterator next;
  };

  // Writes a scalar or an empty container whole. A container with elements only gets its opening
  // bracket here and is left to the loop in write().
  void start(const Value& value) {
    using Type = typename Value::value_t;
    switch (value.type()) {
      case Type::array:
      case Type::object:
        out_ += value.is_object() ? '{' : '[';
        // An empty container is never put on the list, so it stays "[]" or "{}" without a line
        // break inside, even in the indented form.
        if (value.empty()) {
          out_ += value.is_object() ? '}' : ']';
        } else {
          open_.push_back({&value, value.cbegin()});
        }
        break;
      case Type::string:
        write_string(value.template get_ref<const std::string&>());
        break;
      case Type::number_integer:
        fmt::format_to(std::back_inserter(out_), "{}", value.template get<std::int64_t>());
        break;
      case Type::number_unsigned:
        // Kept apart from the signed case, since values above the largest int64 would not fit
        // there.
        fmt::format_to(std::back_inserter(out_), "{}", value.template get<std::uint64_t>());
        break;
      case Type::number_float: {
        const auto number = value.template get<double>();
        // JSON has no infinity and no NaN, so both become null.
        out_ += std::isfinite(number) ? format_double(number) : "null";
        break;
      }
      case Type::boolean:
        out_ += value.template get<bool>() ? "true" : "false";
        break;
      case Type::null:
        out_ += "null";
        break;
      default:
        // Neither kind comes from text, and neither has depth.
        out_ += value.dump();
    }
  }

  void line_break() {
    if (indent_ == 0) return;
    out_ += '\n';
    // The depth is the number of open containers: a member of the outermost object gets 2 spaces
    // at an indent of 2, and one a level deeper gets 4.
    out_.append(indent_ * open_.size(), ' ');
  }

  void write_string(std::string_view text) {
    out_ += '"';
    while (!text.empty()) {
      // The common case, a run that needs no escape, is copied as a whole.
      const auto plain = std::ranges::find_if(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up also end the run, so that write_special() can check that they form
        // valid UTF-8.
        return byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\';
      });
      const auto length = static_cast<std::size_t>(plain - text.begin());
      out_.append(text.substr(0, length));
      text.remove_prefix(length);
      if (!text.empty()) write_special(text);
    }
    out_ += '"';
  }

  /// Writes the character at the front of `text` and removes it.
  void write_special(std::string_view& text) {
    const auto next = text::decode(text);
    if (const auto escape = short_escape(text.front()); !escape.empty()) {
      out_ += escape;
    } else if (next.code_point < 0x20) {
      fmt::format_to(std::back_inserter(out_), "\\u{:04x}", static_cast<unsigned>(next.code_point));
    } else if (next.status == text::Decoded::Status::Valid) {
      out_.append(text.substr(0, next.length));
    } else {
      text::append(out_, text::replacement_character);
    }
    text.remove_prefix(next.length);
  }

  static std::string_view short_escape(char c) {
    switch (c) {
      case '"':
        return "\\\"";
      case '\\':
        return "\\\\";
      case '\b':
        return "\\b";
      case '\f':
        return "\\f";
      case '\n':
        return "\\n";
      case '\r':
        return "\\r";
      case '\t':
        return "\\t";
      default:
        return {};
    }
  }

  std::size_t indent_;
  std::vector<Level> open_;
  std::string out_;
};

constexpr std::size_t pretty_indent = 2;

std::string describe(const Json& value) {
  if (value.is_boolean()) return fmt::format("boolean `{}`", value.get<bool>());
  // True for signed and unsigned integers alike, and asked before is_number(), which they would
  // also satisfy.
  if (value.is_number_integer()) return fmt::format("integer `{}`", to_compact(value));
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
    // The library counts bytes from 1, at_position() from 0.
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
  // Never destroyed, so a reference to it holds even while the program shuts down.
  static const auto& absent = *new Json;
  const auto found = value.find(name);
  return found == value.end() ? absent : *found;
}

std::optional<std::string> text_member(const Json& value, std::string_view name) {
  const auto& found = member(value, name);
  // A missing member arrives here as null, so it needs no test of its own.
  if (!found.is_string()) return std::nullopt;
  return found.get<std::string>();
}

std::string to_compact(const Json& value) {
  return Writer<Json>(0).write(value);
}

std::string to_compact(const OrderedJson& value) {
  return Writer<OrderedJson>(0).write(value);
}

std::string to_pretty(const Json& value) {
  return Writer<Json>(pretty_indent).write(value);
}

std::string to_pretty(const OrderedJson& value) {
  return Writer<OrderedJson>(pretty_indent).write(value);
}

tl::unexpected<std::string> invalid_type(const Json& value, std::string_view expected) {
  return fail("invalid type: {}, expected {}", describe(value), expected);
}

}  // namespace sidlow
