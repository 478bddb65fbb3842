#include "ui_dump/process_id.hpp"

#include "logging.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

constexpr int attempts = 5;
constexpr Duration pause_between_attempts = std::chrono::seconds(2);
constexpr Duration listening_limit = std::chrono::seconds(5);

bool is_number(std::string_view word) {
  return text::leading_digits(word) == word;
}

/// The words of a line that holds `name` and begins with a number and one more word; else none.
std::vector<std::string_view> process_columns(std::string_view line, std::string_view name) {
  if (!text::contains(line, name)) return {};
  auto words = text::words(line);
  if (words.size() < 2 || !is_number(words.front())) return {};
  return words;
}

std::optional<std::string> scan_process_list(std::string_view list, std::string_view bundle_name) {
  for (const auto name : {bundle_name, short_name(bundle_name)}) {
    for (const auto line : text::lines(list)) {
      const auto columns = process_columns(line, name);
      // The long form of the list has the user id first.
      if (!columns.empty()) return std::string(columns[is_number(columns[1]) ? 1 : 0]);
    }
  }
  return std::nullopt;
}

/// The tracker never ends by itself: it is killed when this returns.
Task<ServerResult<std::string>> listen_for_process(UiTarget target, std::string bundle_name) {
  auto command = target.command({"shell", "track-jpid", "-p"});
  command.err = Stdio::Null;
  command.lifetime = Lifetime::Owned;
  auto tracker = start_process(command);
  if (!tracker) co_return fail("Failed to spawn track-jpid: {}", tracker.error());

  const auto deadline = after(listening_limit);
  for (;;) {
    const auto line = (co_await tracker->out.read_line(deadline)).value_or(std::nullopt);
    if (!line || !text::is_utf8(*line)) co_return fail("PID not found in track-jpid");
    // A line with the whole name holds the short one too.
    const auto columns = process_columns(*line, short_name(bundle_name));
    if (!columns.empty()) co_return std::string(columns.front());
  }
}

}  // namespace

std::string_view short_name(std::string_view bundle_name) {
  return text::split(bundle_name, '.').back();
}

Task<ServerResult<std::string>> find_process_id(UiTarget target, std::string bundle_name) {
  std::string last_error;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (attempt > 1) {
      log::info("Retrying to get PID for bundle: {} (attempt {}/{})", bundle_name, attempt,
                attempts);
      co_await sleep_for(pause_between_attempts);
    }
    const auto tracked = co_await listen_for_process(target, bundle_name);
    if (tracked) co_return tracked;
    last_error = tracked.error().debug_text();

    for (const auto* const options : {"-ef", "-e"}) {
      const auto list = co_await run_xabo_for_dump(target, {"shell", "ps", options});
      if (list) {
        if (auto id = scan_process_list(*list, bundle_name)) co_return std::move(*id);
        break;
      }
      last_error = list.error().debug_text();
    }
  }
  co_return fail("PID not found for bundle: {} after {} retries. Last error: {}", bundle_name,
                 attempts, last_error);
}

}  // namespace sidlow
