// The process environment. The C library's is not thread-safe and the host may change it at any
// time, so only the host's thread touches it; every other thread reads the latest snapshot.

#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files.hpp"

namespace sidlow::env {

using Variables = std::map<std::string, std::string>;

/// Takes a new snapshot. Only on the host's thread.
void refresh();

/// Writes variables, and takes a new snapshot. Only on the host's thread.
void set(const Variables& variables);

/// The value as it stands, whatever its bytes.
[[nodiscard]] std::optional<std::string> get_bytes(std::string_view name);

/// A value that is not UTF-8 counts as not set.
[[nodiscard]] std::optional<std::string> get(std::string_view name);

/// The "NAME=value" entries for a child: the snapshot, with `overrides` on top.
[[nodiscard]] std::vector<std::string> entries_with(const Variables& overrides);

[[nodiscard]] std::optional<Path> home_dir();

/// Where this system keeps a user's application data.
[[nodiscard]] std::optional<Path> user_data_dir();

[[nodiscard]] Path temp_dir();

/// The directory of the running executable.
[[nodiscard]] std::optional<Path> executable_dir();

}  // namespace sidlow::env
