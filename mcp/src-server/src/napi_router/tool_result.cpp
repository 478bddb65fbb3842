#include "napi_router/tool_result.hpp"

#include "text.hpp"

namespace sidlow {

CallToolResult CallToolResult::of_text(std::string text, std::optional<bool> is_error) {
  CallToolResult result{.is_error = is_error};
  auto& item = result.content.emplace_back();
  item["type"] = "text";
  item["text"] = std::move(text);
  return result;
}

std::string to_text(CallToolResult result) {
  // An ordered object copies its members when it grows, and the content may be large.
  OrderedJson json{{"content", nullptr}};
  if (result.structured_content) json["structuredContent"] = *result.structured_content;
  if (result.is_error) json["isError"] = *result.is_error;
  if (result.meta) json["_meta"] = *result.meta;
  json["content"] = std::move(result.content);
  return to_compact(json);
}

CallToolResult text_result(std::string text) {
  return CallToolResult::of_text(std::move(text), true);
}

std::string McpError::debug_text() const {
  return fmt::format("McpError {{ code: {}, message: {}, data: None }}", code,
                     text::quote(message));
}

}  // namespace sidlow
