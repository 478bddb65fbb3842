/*
 * Picks a base for the logs from up to three places in turn, and creates the log directory below
 * it.
 */
#include "log.hpp"

#include "environment.hpp"
#include "logging.hpp"

namespace sidlow {
namespace {

Path log_base() {
  if (auto chosen = env::get_bytes("MCP_LOG_DIR")) return *chosen;
  const auto data = data_dir();
  if (data) return *data;
  // Having no data directory is logged but not fatal, as the executable's own directory takes its
  // place.
  log::error("Failed to get default log dir: {}", data.error());
  return env::executable_dir().value_or("");
}

}  // namespace

Result<Path> data_dir() {
  if (auto directory = env::user_data_dir()) return *directory;
  return fail("Failed to get data_dir on macOS");
}

IoResult<Path> default_log_dir() {
  auto directory = log_base() / "sidlow-mcp-server" / "logs";
  // Choosing the base reports no failure, so an error from this function is about creating the
  // directory.
  if (const auto made = files::create_directories(directory); !made) return pass_on(made);
  return directory;
}

}  // namespace sidlow
