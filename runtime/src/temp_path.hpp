// A new file or directory in the system's temporary directory, which only its owner can use.
// It is removed with this handle, or when the process exits.

#pragma once

#include <string_view>

#include "files.hpp"

namespace sidlow {

class TempPath {
public:
  /// An empty file whose name ends in `suffix`.
  [[nodiscard]] static IoResult<TempPath> create_file(std::string_view suffix);
  [[nodiscard]] static IoResult<TempPath> create_directory();

  TempPath(TempPath&& other) noexcept;
  TempPath& operator=(TempPath other) noexcept;
  ~TempPath();

  /// Absolute, so that it holds in a child's working directory too.
  [[nodiscard]] const Path& path() const { return path_; }

  /// Whether it is still there, and not something that another user has put in its place.
  [[nodiscard]] bool is_intact() const;

private:
  explicit TempPath(const Path& path);

  Path path_;
};

}  // namespace sidlow
