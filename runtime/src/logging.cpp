/*
 * Keeps the sink and its level in two process-wide atomics, and formats a record's text only once
 * both have let it through.
 */
#include "logging.hpp"

#include <atomic>

namespace sidlow::log {
namespace {

std::atomic<Sink> installed_sink = nullptr;
std::atomic<Level> installed_level = Level::Error;

}  // namespace

void install(Sink sink, Level max_level) {
  // The level is stored first, so that a writer which already sees the new sink judges by its
  // level too.
  installed_level = max_level;
  installed_sink = sink;
}

void detail::write(Level level, std::source_location where, std::string_view format,
                   fmt::format_args args) noexcept {
  const Sink sink = installed_sink;
  if (sink == nullptr || level > installed_level) return;
  try {
    sink({level, where, fmt::vformat(format, args)});
  } catch (...) {  // NOLINT(bugprone-empty-catch): there is nowhere left to report it.
  }
}

}  // namespace sidlow::log
