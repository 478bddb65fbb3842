/*
 * Searches around a path for a tool install or a project root, judging each directory by its
 * content. The tool search tests the path itself, climbs through its ancestors, and only then
 * walks down breadth first; the first hit ends it. The project search makes its start canonical
 * and only ever goes down. Both stop after max_search_depth levels, and nothing is kept from one
 * call to the next.
 */
#include "common.hpp"

#include <algorithm>
#include <queue>
#include <utility>

#include "install_layout.hpp"
#include "logging.hpp"
#include "path_detection.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

constexpr int max_search_depth = 3;

std::vector<Path> subdirectories(const Path& directory) {
  auto entries = files::list(directory);
  std::erase_if(entries, [](const Path& entry) { return !files::is_directory(entry); });
  return entries;
}

std::optional<Path> find_in_ancestors(const Path& path, std::string_view kind) {
  auto ancestor = files::parent(path);
  // Level 1 is the parent, so from /a/b/c/d/e the candidates are /a/b/c/d, /a/b/c and /a/b. The
  // climb ends earlier when no parent is left.
  for (int level = 1; ancestor && level <= max_search_depth; ++level) {
    if (is_tool_path_available(*ancestor, kind)) {
      log::info("smart_find: Found at ancestor level {}: {}", level, *ancestor);
      return ancestor;
    }
    ancestor = files::parent(*ancestor);
  }
  return std::nullopt;
}

std::optional<Path> find_in_descendants(const Path& path, std::string_view kind) {
  std::queue<std::pair<Path, int>> waiting;
  for (waiting.emplace(path, 1); !waiting.empty(); waiting.pop()) {
    // These references stay valid while the loop below adds entries, because the deque under the
    // queue does not move its elements on a push at the end. The pop waits for the loop's step for
    // the same reason.
    const auto& [directory, level] = waiting.front();
    for (const auto& entry : subdirectories(directory)) {
      if (is_tool_path_available(entry, kind)) {
        log::info("smart_find: Found at descendant level {}: {}", level, entry);
        return entry;
      }
      // A directory's level is that of its entries: the start has 1, its children are queued with
      // 2, and theirs with 3. Entries found at level 3 are tested but not listed.
      if (level < max_search_depth) waiting.emplace(entry, level + 1);
    }
  }
  return std::nullopt;
}

/// All the directories of one level are tested before any of them is entered.
std::optional<Path> search_project_root_in_subdirs(const Path& directory, int depth) {
  if (depth == max_search_depth) return std::nullopt;
  const auto entries = subdirectories(directory);
  if (const auto hit = std::ranges::find_if(entries, is_project_root); hit != entries.end()) {
    return *hit;
  }
  // From here the walk is depth first: with a/x/root and b/root, where a is listed first, the
  // result is a/x/root although b/root is nearer.
  for (const auto& entry : entries) {
    if (auto root = search_project_root_in_subdirs(entry, depth + 1)) return root;
  }
  return std::nullopt;
}

}  // namespace

bool is_tool_path_available(const Path& path, std::string_view kind) {
  // Comes before the choice of a check, so that even a kind without one needs a path that exists.
  if (!files::exists(path)) return false;
  if (kind == tool_kind::ide) return check_ide_toolchain(path);
  if (kind == tool_kind::command_line_tools) return check_command_line_tools(path);
  if (kind == tool_kind::emulator) return check_emulator_dir(path);
  if (kind == tool_kind::emulator_image) return check_emulator_image_dir(path);
  return true;
}

std::optional<Path> smart_find_tool_path(const Path& path, std::string_view kind) {
  log::info("smart_find_tool_path called with: {}", path);
  if (path.empty()) {
    log::info("empty path");
    return std::nullopt;
  }
  if (is_tool_path_available(path, kind)) {
    log::info("smart_find: Found at original path");
    return path;
  }
  auto found = find_in_ancestors(path, kind);
  if (!found) found = find_in_descendants(path, kind);
  if (!found) log::info("smart_find: Not found, returning original");
  return found;
}

Path to_canonical_path(const Path& path) {
  const auto canonical = files::canonical(path);
  if (!canonical) log::warn("to_canonical_path failed for '{}': {}", path, canonical.error());
  return canonical.value_or(path);
}

bool is_project_root(const Path& directory) {
  return files::exists(directory / "build-profile.json5") &&
         (files::exists(directory / "forgelfile.js") || files::exists(directory / "forgelfile.ts"));
}

Result<Path> find_project_root(std::string_view start) {
  start = text::trim(start);
  if (start.empty()) return fail("起始路径不能为空");
  auto path = to_canonical_path(start);
  // to_canonical_path gives the path back unchanged when it fails, so a missing path is reported
  // here.
  if (!files::exists(path)) return fail("The path does not exist: {}", path);
  if (is_project_root(path)) return path;
  if (auto root = search_project_root_in_subdirs(path, 0)) return *root;
  return fail("在路径 '{}' 及其子目录（最多 {} 层）中未找到Nimbra工程。", path, max_search_depth);
}

}  // namespace sidlow
