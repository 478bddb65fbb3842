// Files and directories, without exceptions. Every call blocks; links are followed. A path that
// holds a NUL names nothing, where the system would take the text before it.

#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "descriptor.hpp"
#include "result.hpp"

namespace sidlow {

using Path = std::filesystem::path;

namespace files {

[[nodiscard]] bool exists(const Path& path);
[[nodiscard]] bool is_directory(const Path& path);
[[nodiscard]] bool is_regular_file(const Path& path);

/// None for the root and for the empty path. Separators at the end do not count.
[[nodiscard]] std::optional<Path> parent(const Path& path);

/// Counted from the working directory, and otherwise as it stands.
[[nodiscard]] Path absolute(const Path& path);

[[nodiscard]] IoResult<Path> canonical(const Path& path);

/// When the file was last written, since 1970. Unlike the modification time, a program that
/// copies a file cannot carry it over.
[[nodiscard]] std::optional<std::chrono::nanoseconds> change_time(const Path& path);

/// The entries in the order of the file system; none when the directory cannot be listed.
[[nodiscard]] std::vector<Path> list(const Path& directory);

IoResult<> create_directories(const Path& directory);

/// `flags` are those of open(2). A new file gets the mode 0666, less the mask.
[[nodiscard]] IoResult<Descriptor> open(const Path& path, int flags);
IoResult<> write_all(int descriptor, std::string_view bytes);

/// The content of a regular file, which must be UTF-8.
[[nodiscard]] IoResult<std::string> read_text(const Path& path);

/// Creates the file, or replaces its content.
IoResult<> write(const Path& path, std::string_view bytes);

/// Puts a new file in the place of `path` in one step: a reader sees the old content or the new,
/// never a part. A link at `path` is replaced, not followed.
IoResult<> replace(const Path& path, std::string_view bytes);

}  // namespace files
}  // namespace sidlow

template <>
struct fmt::formatter<sidlow::Path> : formatter<std::string> {
  auto format(const sidlow::Path& path, format_context& context) const {
    return formatter<std::string>::format(path.native(), context);
  }
};
