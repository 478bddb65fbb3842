#include "ui_calibration/mcp_connection.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "util/product.hpp"

namespace sidlow {
namespace {

constexpr std::string_view protocol_version = "2025-03-26";

/// Passes the notifications over. A line that cannot be read may have been the answer, so it is
/// handed on as a failure: to skip it could leave a call waiting for good.
Task<> read_answers(PipeReader out, Sender<Result<Json>> answers) {
  co_await for_each_line(std::move(out), [&](const std::string& line) {
    auto message = parse_json(line);
    if (!message || !message->contains("method")) answers.send(std::move(message));
  });
}

Receiver<Result<Json>> start_reading(PipeReader out) {
  auto [sender, receiver] = make_channel<Result<Json>>();
  spawn(read_answers(std::move(out), std::move(sender)));
  return std::move(receiver);
}

Result<Json> result_of(Json answer, std::uint64_t id) {
  if (const auto& error = member(answer, "error"); error.is_object()) {
    return fail("MCP error {}: {}", to_compact(member(error, "code")),
                text_member(error, "message").value_or(""));
  }
  if (member(answer, "id") != id || !member(answer, "result").is_object()) {
    return fail("malformed answer: it holds no result for request {}", id);
  }
  return std::move(answer["result"]);
}

Result<CallToolResult> to_tool_result(const Json& result) {
  const auto& content = member(result, "content");
  const auto& is_error = member(result, "isError");
  if (!content.is_array() || !(is_error.is_null() || is_error.is_boolean())) {
    return fail("malformed answer: it is not a tool result");
  }

  CallToolResult converted;
  for (const auto& item : content) {
    const auto type = text_member(item, "type");
    if (!type) return fail("malformed answer: a content item has no type");
    // Reading has sorted the members; the type goes back to the front.
    auto& ordered = converted.content.emplace_back(OrderedJson{{"type", *type}});
    for (const auto& [name, value] : item.items()) ordered[name] = value;
  }
  if (is_error.is_boolean()) converted.is_error = is_error.get<bool>();
  if (const auto& value = member(result, "structuredContent"); !value.is_null()) {
    converted.structured_content = value;
  }
  if (const auto& value = member(result, "_meta"); !value.is_null()) converted.meta = value;
  return converted;
}

}  // namespace

McpConnection::McpConnection(Child server, PipeWriter in, PipeReader out)
    : server_(std::move(server)), in_(std::move(in)), answers_(start_reading(std::move(out))) {}

Task<Result<>> McpConnection::initialize() {
  Json params{
      {"protocolVersion", protocol_version},
      {"capabilities", Json::object()},
      {"clientInfo", {{"name", product_name}, {"version", product_version}}},
  };
  const auto answered = co_await request("initialize", std::move(params));
  if (!answered) co_return pass_on(answered);
  co_return co_await send({{"method", "notifications/initialized"}});
}

Task<Result<CallToolResult>> McpConnection::call_tool(std::string name, Json arguments) {
  Json params{{"name", std::move(name)}, {"arguments", std::move(arguments)}};
  co_return (co_await request("tools/call", std::move(params))).and_then(to_tool_result);
}

Task<Result<Json>> McpConnection::request(std::string method, Json params) {
  const auto id = next_id_++;
  const auto sent = co_await send({{"id", id}, {"method", method}, {"params", std::move(params)}});
  if (!sent) co_return pass_on(sent);

  auto answer = co_await answers_.receive();
  if (!answer) co_return fail("connection closed");
  if (!*answer) co_return fail("unreadable answer: {}", answer->error());
  co_return result_of(std::move(**answer), id);
}

Task<Result<>> McpConnection::send(Json message) {
  message["jsonrpc"] = "2.0";
  const auto written = co_await in_.write(to_compact(message) + '\n');
  if (!written) co_return fail("connection closed: {}", written.error());
  co_return Result<>();
}

}  // namespace sidlow
