// Runs the device connector, for any task. One mechanism serves all its callers, which differ in
// their texts and in what they take for a failure. No command has a time limit.

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process.hpp"
#include "util/error.hpp"

namespace sidlow {

/// The value as one word for the device's shell, to which the connector hands a command unquoted.
[[nodiscard]] std::string quote_for_device(std::string_view value);

/// The words with which a caller's errors begin.
struct FailureTexts {
  std::string start;
  /// When absent, a failure to wait is no error: the command counts as silent and successful.
  std::optional<std::string> wait;
};

/// Both outputs are UTF-8, with LF after every line. The caller judges the exit status.
Task<ServerResult<Output>> run_xabo(Command command, FailureTexts texts);

/// Where the commands of a UI tool go.
struct UiTarget {
  /// The connector with these arguments, addressed to the device.
  [[nodiscard]] Command command(const std::vector<std::string>& args) const;

  Path sdk;
  Path project_root;
  /// When absent, the connector chooses.
  std::optional<std::string> id;
};

/// Gives the standard output. "error:" in it is a failure, whatever the exit status.
Task<ServerResult<std::string>> run_xabo_for_dump(UiTarget target, std::vector<std::string> args);

/// Gives the standard output. Only the exit status decides.
Task<ServerResult<std::string>> run_xabo_for_action(UiTarget target, std::vector<std::string> args);

}  // namespace sidlow
