#include "util/file_logger.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "clock.hpp"
#include "environment.hpp"
#include "log.hpp"
#include "util/product.hpp"

namespace sidlow {
namespace {

constexpr std::uintmax_t rotation_threshold = std::uintmax_t{10} << 20;

std::string format_line(const log::Record& record) {
  constexpr std::array level_names = {"ERROR", "WARN", "INFO", "DEBUG"};
  return fmt::format("[{}] {} - {}:{} - {}\n", local_time("%Y-%m-%d %H:%M:%S.%3f"),
                     level_names.at(static_cast<std::size_t>(record.level)),
                     record.where.file_name(), record.where.line(), record.message);
}

}  // namespace

void FileLogger::log(const log::Record& record) {
  const auto line = format_line(record);
  const bool copied = env::get("MCP_LOG_TO_STDERR").has_value();
  if (copied) files::write_all(STDERR_FILENO, line);
  if (!append(line) && !copied) files::write_all(STDERR_FILENO, line);
}

bool FileLogger::append(std::string_view line) {
  // Finding the log directory may itself log.
  thread_local bool opening = false;
  if (opening) return false;

  const std::lock_guard lock(mutex_);
  if (!log_writer_) {
    opening = true;
    open();
    opening = false;
  }
  if (log_writer_) rotate_when_full();
  return log_writer_ && files::write_all(log_writer_.get(), line);
}

void FileLogger::open() {
  const auto directory = default_log_dir();
  if (!directory) return;
  log_path_ = *directory / fmt::format("mcp-server-{}-{}-{}.log", product_version,
                                       local_time("%Y%m%d-%H%M"), getpid());
  log_writer_ = files::open(log_path_, O_WRONLY | O_CREAT | O_APPEND).value_or(Descriptor());
}

void FileLogger::rotate_when_full() {
  std::error_code error;
  const auto size = std::filesystem::file_size(log_path_, error);
  if (error || size <= rotation_threshold) return;
  std::filesystem::rename(log_path_, Path(log_path_).replace_extension("log.old"), error);
  log_writer_ = files::open(log_path_, O_WRONLY | O_CREAT | O_TRUNC).value_or(Descriptor());
}

void init_logger() {
  static auto& logger = *new FileLogger;
  log::install([](const log::Record& record) { logger.log(record); }, log::Level::Info);
}

}  // namespace sidlow
