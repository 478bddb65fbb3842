// How a tool function ends: with an MCP tool result, or with an MCP error that rejects the call.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "json.hpp"
#include "result.hpp"

namespace sidlow {

struct CallToolResult {
  /// One text item.
  [[nodiscard]] static CallToolResult of_text(std::string text,
                                              std::optional<bool> is_error = std::nullopt);

  OrderedJson content = OrderedJson::array();
  std::optional<Json> structured_content = std::nullopt;
  std::optional<bool> is_error = std::nullopt;
  std::optional<Json> meta = std::nullopt;
};

/// The result as compact JSON.
[[nodiscard]] std::string to_text(CallToolResult result);

/// A failure that the assistant is meant to read and correct: one text item, "isError" true.
[[nodiscard]] CallToolResult text_result(std::string text);

struct McpError {
  static constexpr std::int32_t internal = -32603;
  static constexpr std::int32_t invalid_params = -32602;

  /// The text with which the call is rejected.
  [[nodiscard]] std::string debug_text() const;

  std::int32_t code;
  std::string message;
};

template <class T>
using McpResult = tl::expected<T, McpError>;

using ToolOutcome = McpResult<CallToolResult>;

/// The value that a step of a tool yields, or the outcome with which the tool ends there.
template <class T>
using OrAnswer = tl::expected<T, ToolOutcome>;

[[nodiscard]] inline tl::unexpected<ToolOutcome> answer(ToolOutcome outcome) {
  return tl::unexpected<ToolOutcome>(std::move(outcome));
}

template <class... Args>
[[nodiscard]] tl::unexpected<McpError> internal_error(fmt::format_string<Args...> format,
                                                      Args&&... args) {
  return tl::unexpected(
      McpError{McpError::internal, fmt::format(format, std::forward<Args>(args)...)});
}

}  // namespace sidlow
