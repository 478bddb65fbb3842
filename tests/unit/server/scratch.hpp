// A temporary directory that a test fills with files.

#pragma once

#include <gtest/gtest.h>

#include "temp_path.hpp"

namespace sidlow {

class Scratch {
public:
  [[nodiscard]] const Path& path() const { return directory_.path(); }

  /// Writes a file that can also be run, with the directories above it.
  Path write(const Path& relative, std::string_view content = "") const {
    auto file = path() / relative;
    EXPECT_TRUE(files::create_directories(file.parent_path()) && files::write(file, content));
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
  }

private:
  TempPath directory_ = TempPath::create_directory().value();
};

}  // namespace sidlow
