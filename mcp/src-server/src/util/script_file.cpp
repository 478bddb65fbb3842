#include "util/script_file.hpp"

namespace sidlow {

Result<TempPath> write_script_file(std::string_view program, std::string_view name) {
  auto file = TempPath::create_file(".js");
  if (!file) return fail("Failed to create temp script file: {}", file.error());
  if (const auto written = files::write(file->path(), program); !written) {
    return fail("Failed to write {} script to temp file: {}", name, written.error());
  }
  return std::move(*file);
}

}  // namespace sidlow
