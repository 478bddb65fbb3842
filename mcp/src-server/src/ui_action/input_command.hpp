// The request of `perform_ui_action`, and the device commands that it comes to. No I/O.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "napi_router/request.hpp"

namespace sidlow {

struct UiActionRequest {
  RequestTable table();

  std::string action_type;
  std::optional<std::int32_t> x;
  std::optional<std::int32_t> y;
  std::optional<std::string> text;
  std::optional<std::int32_t> direction;
  std::optional<std::int32_t> velocity;
  std::optional<std::int32_t> step_length;
  std::optional<std::string> key1;
  std::optional<std::string> key2;
  std::optional<std::string> key3;
  std::optional<std::string> save_path;
  std::optional<std::int32_t> display_id;
  std::optional<std::string> local_path;
  std::optional<std::string> kest;
};

/// A command line for the device's test tool, in two forms.
class UitestCommand {
public:
  UitestCommand& word(std::string_view fixed);
  UitestCommand& number(std::int32_t value);
  /// Text from the request, which reaches the test tool as one word whatever it holds.
  UitestCommand& value(std::string_view text);

  /// For the connector.
  [[nodiscard]] const std::vector<std::string>& args() const { return args_; }
  /// For the answer: without quotes.
  [[nodiscard]] const std::string& shown() const { return shown_; }

private:
  UitestCommand& add(std::string arg, std::string_view shown);

  std::vector<std::string> args_ = {"shell", "uitest"};
  std::string shown_ = "uitest";
};

struct InputCommand {
  UitestCommand command;
  /// The answer's "action", which a key event lacks.
  std::optional<std::string> action;
};

/// For every action but the screenshot. The error is the reason for refusing the request.
[[nodiscard]] Result<InputCommand> input_command(const UiActionRequest& request);

/// The answer for a request that was refused or has failed.
[[nodiscard]] std::string failure_answer(std::string_view error);

}  // namespace sidlow
