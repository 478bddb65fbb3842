#include "environment.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <span>

#ifdef __APPLE__
#include <crt_externs.h>
#include <mach-o/dyld.h>
#endif

#include "text.hpp"

namespace sidlow::env {
namespace {

struct Snapshot {
  std::shared_mutex mutex;
  std::vector<std::string> entries;
};

Snapshot& snapshot() {
  static auto& instance = *new Snapshot;
  return instance;
}

/// The caller holds the lock. Nearly always nothing has changed, and nothing is copied.
void copy_into(std::vector<std::string>& entries) {
#ifdef __APPLE__
  char** const first = *_NSGetEnviron();
#else
  char** const first = environ;
#endif
  std::size_t count = 0;
  while (first != nullptr && first[count] != nullptr) ++count;
  const std::span live(first, count);
  if (!std::ranges::equal(entries, live, std::equal_to())) entries.assign(live.begin(), live.end());
}

std::string_view name_of(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

std::optional<Path> non_empty_path(std::string_view name) {
  const auto value = get_bytes(name);
  if (!value || value->empty()) return std::nullopt;
  return *value;
}

}  // namespace

void refresh() {
  set({});
}

void set(const Variables& variables) {
  const std::unique_lock lock(snapshot().mutex);
  for (const auto& [name, value] : variables) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): this is the host's thread.
    if (setenv(name.c_str(), value.c_str(), 1) != 0) {
      throw std::system_error(errno, std::generic_category(), name);
    }
  }
  copy_into(snapshot().entries);
}

std::optional<std::string> get_bytes(std::string_view name) {
  const std::shared_lock lock(snapshot().mutex);
  for (const auto& entry : snapshot().entries) {
    if (entry.size() > name.size() && name_of(entry) == name) return entry.substr(name.size() + 1);
  }
  return std::nullopt;
}

std::optional<std::string> get(std::string_view name) {
  auto value = get_bytes(name);
  if (value && !text::is_utf8(*value)) value.reset();
  return value;
}

std::vector<std::string> entries_with(const Variables& overrides) {
  std::vector<std::string> entries;
  const std::shared_lock lock(snapshot().mutex);
  for (const auto& entry : snapshot().entries) {
    if (!overrides.contains(std::string(name_of(entry)))) entries.push_back(entry);
  }
  for (const auto& [name, value] : overrides) entries.push_back(fmt::format("{}={}", name, value));
  return entries;
}

std::optional<Path> home_dir() {
  if (auto home = non_empty_path("HOME")) return home;

  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
  if (found == nullptr) return std::nullopt;
  return found->pw_dir;
}

std::optional<Path> user_data_dir() {
#ifdef __APPLE__
  const char* const below_home = "Library/Application Support";
#else
  const char* const below_home = ".local/share";
  if (auto chosen = non_empty_path("XDG_DATA_HOME")) return chosen;
#endif
  const auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / below_home;
}

Path temp_dir() {
  return non_empty_path("TMPDIR").value_or("/tmp");
}

std::optional<Path> executable_dir() {
#ifdef __APPLE__
  std::array<char, PATH_MAX> buffer{};
  std::uint32_t size = buffer.size();
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) return std::nullopt;
  const auto executable = files::canonical(buffer.data());
#else
  const auto executable = files::canonical("/proc/self/exe");
#endif
  if (!executable) return std::nullopt;
  return executable->parent_path();
}

}  // namespace sidlow::env
