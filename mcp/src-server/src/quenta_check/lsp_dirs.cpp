#include "quenta_check/lsp_dirs.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "clock.hpp"
#include "log.hpp"
#include "logging.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

namespace fs = std::filesystem;
namespace chrono = std::chrono;

constexpr chrono::days log_lifetime{7};
constexpr chrono::days index_lifetime{5};

using Lines = std::vector<std::string_view>;

/// The value of a "key=value" line with this key, in which ":" may be written as "\:".
std::optional<std::string> value_for(std::string_view line, const std::string& key) {
  const auto plain = text::replace_all(line, "\\:", ":");
  if (!plain.starts_with(key + '=')) return std::nullopt;
  return plain.substr(key.size() + 1);
}

Lines::iterator find_line(Lines& lines, const std::string& key) {
  return std::ranges::find_if(lines, [&](auto line) { return value_for(line, key).has_value(); });
}

/// Puts `entry` in the place of the first line with this key, or else at the end.
std::string replace_escaped_line(Lines lines, const std::string& key, std::string_view entry) {
  if (const auto line = find_line(lines, key); line != lines.end()) {
    *line = entry;
  } else {
    lines.push_back(entry);
  }
  return text::join(lines, "\n") + '\n';
}

/// A project's id is the time of its first start.
std::string project_id(const Path& mapping_file, const std::string& root) {
  const auto content = files::read_text(mapping_file).value_or("");
  auto lines = text::lines(content);
  if (const auto line = find_line(lines, root); line != lines.end()) {
    if (const auto id = text::parse_unsigned(*value_for(*line, root))) return std::to_string(*id);
  }
  auto id = std::to_string(since_epoch<chrono::milliseconds>());
  const auto entry = fmt::format("{}={}", text::replace_all(root, ":", "\\:"), id);
  files::create_directories(mapping_file.parent_path());
  // In one step: a host that read a half-written file would write it back without the rest.
  files::replace(mapping_file, replace_escaped_line(std::move(lines), root, entry));
  return id;
}

/// A time that cannot be read counts as 1970.
chrono::seconds age_of(const Path& path, fs::file_time_type now) {
  std::error_code error;
  const auto modified = fs::last_write_time(path, error);
  if (error) return chrono::seconds(since_epoch<chrono::seconds>());
  return chrono::floor<chrono::seconds>(now - modified);
}

/// Looks at the directories beside `in_use`.
void cleanup_expired_dirs(const Path& in_use, chrono::days lifetime) {
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : files::list(in_use.parent_path())) {
    if (entry == in_use || !files::is_directory(entry)) continue;
    const auto age = age_of(entry, now);
    if (age <= lifetime) continue;

    std::error_code error;
    fs::remove_all(entry, error);
    if (error) {
      log::warn("Failed to remove expired dir {}: {}", entry, error);
    } else {
      constexpr chrono::days day{1};
      log::info("Removed expired dir (age {}d {}h): {}", age / day, age % day / chrono::hours(1),
                entry);
    }
  }
}

}  // namespace

IoResult<LspDirs> prepare_lsp_dirs(const Path& root) {
  const auto log_dir = default_log_dir();
  if (!log_dir) return pass_on(log_dir);
  // The proxy runs in the project, where a relative path would name another place.
  const auto base = files::absolute(*log_dir) / "QuentaCheck";
  const auto id = project_id(base / "mapping-config.properties", root);

  LspDirs dirs{base / "lsp-log" / id / std::to_string(since_epoch<chrono::nanoseconds>()),
               base / "lsp-index" / id};
  files::create_directories(dirs.log);
  files::create_directories(dirs.index);
  return dirs;
}

void cleanup_lsp_dirs(const LspDirs& dirs) {
  cleanup_expired_dirs(dirs.log, log_lifetime);
  cleanup_expired_dirs(dirs.index, index_lifetime);
}

}  // namespace sidlow
