#include "emulator/xabo.hpp"

#include "connector.hpp"
#include "logging.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

using Stage = RunError::Stage;

/// Ends every line with a plain LF, the last one too.
std::string as_lines(std::string_view printed) {
  auto lines = text::replace_all(printed, "\r\n", "\n");
  if (!lines.empty() && !lines.ends_with('\n')) lines += '\n';
  return lines;
}

tl::expected<Output, RunError> as_text(const Output& output) {
  const auto not_text = invalid_utf8().value();
  if (!text::is_utf8(output.out)) return tl::unexpected(RunError{Stage::ReadOut, not_text});
  if (!text::is_utf8(output.err)) return tl::unexpected(RunError{Stage::ReadErr, not_text});
  return Output{output.status, as_lines(output.out), as_lines(output.err)};
}

Task<ServerResult<Output>> run_logged(log::Level level, Command command, std::string start_text) {
  log::write(level, "Executing XABO command: {} {}", command.program,
             text::quote_list(command.args));
  return run_xabo(std::move(command), {std::move(start_text), "XABO command wait failed"});
}

}  // namespace

std::string quote_for_device(std::string_view value) {
  return fmt::format("'{}'", text::escape_single_quotes(value));
}

Task<ServerResult<Output>> run_xabo(Command command, FailureTexts texts) {
  auto output = (co_await run_process(std::move(command))).and_then(as_text);
  if (output) co_return std::move(*output);
  const auto [stage, cause] = output.error();
  if (stage == Stage::Start) co_return fail("{}: {}", texts.start, cause);
  if (stage == Stage::ReadOut) co_return fail("Read stdout error: {}", cause);
  if (stage == Stage::ReadErr) co_return fail("Read stderr error: {}", cause);
  if (texts.wait) co_return fail("{}: {}", *texts.wait, cause);
  co_return Output{ExitStatus(0), "", ""};
}

Command UiTarget::command(const std::vector<std::string>& args) const {
  Command addressed{.program = resolve_xabo_path(sdk), .args = args, .directory = project_root};
  if (id) addressed.args.insert(addressed.args.begin(), {"-t", *id});
  return addressed;
}

Task<ServerResult<std::string>> run_xabo_for_dump(UiTarget target, std::vector<std::string> args) {
  const auto command = target.command(args);
  auto output = co_await run_logged(log::Level::Info, command,
                                    fmt::format("Failed to execute xabo ({})", command.program));
  if (!output) co_return pass_on(output);
  if (!output->status.success() || text::contains(output->out, "error:")) {
    co_return fail("XABO command failed ({}): stdout: {}, stderr: {}", text::join(args, " "),
                   output->out, output->err);
  }
  co_return std::move(output->out);
}

Task<ServerResult<std::string>> run_xabo_for_action(UiTarget target,
                                                    std::vector<std::string> args) {
  auto output =
      co_await run_logged(log::Level::Debug, target.command(args), "Failed to execute xabo");
  if (!output) co_return pass_on(output);
  if (!output->status.success()) {
    co_return fail("XABO command failed: stdout: {}, stderr: {}", output->out, output->err);
  }
  co_return std::move(output->out);
}

}  // namespace sidlow
