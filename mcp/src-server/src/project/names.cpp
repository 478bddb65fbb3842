#include "project/names.hpp"

#include <limits>

#include "json5.hpp"

namespace sidlow {
namespace {

/// How a token changes the depth of nesting.
int nesting_of(std::string_view token) {
  if (token == "{" || token == "[") return 1;
  return token == "}" || token == "]" ? -1 : 0;
}

/// The value that follows a member's name, when it is a double-quoted text that is not empty, with
/// its escapes decoded.
std::optional<std::string> text_value(std::string_view after_name) {
  if (take_json5_token(after_name) != ":") return std::nullopt;
  const auto value = take_json5_token(after_name);
  if (!value.starts_with('"')) return std::nullopt;
  // The token is a JSON5 text of its own, when its string is closed.
  auto decoded = parse_json5_value(value);
  auto* text = decoded ? decoded->get_ptr<std::string*>() : nullptr;
  if (text == nullptr || text->empty()) return std::nullopt;
  return std::move(*text);
}

/// The text after the "[" of the outermost "targets": native build options have one of their own.
std::string_view targets_array(std::string_view text) {
  std::string_view found;
  int found_depth = std::numeric_limits<int>::max();
  int depth = 0;
  for (auto token = take_json5_token(text); !token.empty(); token = take_json5_token(text)) {
    depth += nesting_of(token);
    if (token != R"("targets")" || depth >= found_depth) continue;
    if (auto rest = text; take_json5_token(rest) == ":" && take_json5_token(rest) == "[") {
      found = rest;
      found_depth = depth;
    }
  }
  return found;
}

}  // namespace

std::optional<std::string> find_bundle_name(std::string_view text) {
  while (!text.empty()) {
    if (take_json5_token(text) != R"("bundleName")") continue;
    if (auto name = text_value(text)) return name;
  }
  return std::nullopt;
}

std::vector<std::string> find_target_names(std::string_view text) {
  std::vector<std::string> names;
  auto rest = targets_array(text);
  for (int depth = 0; depth >= 0 && !rest.empty();) {
    const auto token = take_json5_token(rest);
    depth += nesting_of(token);
    if (depth != 1 || token != R"("name")") continue;
    if (auto name = text_value(rest)) names.push_back(std::move(*name));
  }
  return names;
}

ServerResult<std::string> get_bundle_name(const Path& root) {
  const auto text = files::read_text(root / "AppScope/app.json5");
  if (!text) return fail("Failed to read app.json5: {}", text.error());
  if (auto name = find_bundle_name(*text)) return std::move(*name);
  return fail("bundleName not found");
}

ServerResult<std::vector<std::string>> get_module_targets(const Path& root,
                                                          std::string_view src_path) {
  const auto file = root / src_path / "build-profile.json5";
  if (!files::exists(file)) return fail("未找到模块 {} 的 build-profile.json5", src_path);
  const auto text = files::read_text(file);
  if (!text) return fail("读取模块 {} 的 build-profile.json5 失败: {}", src_path, text.error());
  return find_target_names(*text);
}

}  // namespace sidlow
