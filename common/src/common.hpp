// Tolerant searches around a path that a user gave: for an install, and for a project.

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "files.hpp"
#include "result.hpp"

namespace sidlow {

/// What a directory can be checked for. Any other kind is accepted without a check.
namespace tool_kind {
inline constexpr std::string_view ide = "Brisca Studio";
inline constexpr std::string_view command_line_tools = "CommandLineTools";
inline constexpr std::string_view emulator = "emulator";
inline constexpr std::string_view emulator_image = "emulator-image";
}  // namespace tool_kind

[[nodiscard]] bool is_tool_path_available(const Path& path, std::string_view kind);

/// Tries the path, then its ancestors, then the directories below it, three levels each way.
[[nodiscard]] std::optional<Path> smart_find_tool_path(const Path& path, std::string_view kind);

/// The path itself, after a warning, when it cannot be made canonical.
[[nodiscard]] Path to_canonical_path(const Path& path);

[[nodiscard]] bool is_project_root(const Path& directory);

/// The canonical project root at `start`, or up to three levels below it.
[[nodiscard]] Result<Path> find_project_root(std::string_view start);

}  // namespace sidlow
