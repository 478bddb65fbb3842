// The sink of the logging facade: one file for each process, in `default_log_dir`.

#pragma once

#include <mutex>
#include <string_view>

#include "descriptor.hpp"
#include "files.hpp"
#include "logging.hpp"

namespace sidlow {

/// Any thread may log. A line that cannot go to the file goes to standard error.
class FileLogger {
public:
  void log(const log::Record& record);

private:
  bool append(std::string_view line);
  void open();
  void rotate_when_full();

  std::mutex mutex_;
  Descriptor log_writer_;  ///< Empty until a record has opened the file.
  Path log_path_;
};

/// Installs the process's `FileLogger` for the levels error, warn and info.
void init_logger();

}  // namespace sidlow
