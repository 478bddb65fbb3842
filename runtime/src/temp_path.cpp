/*
 * Creates uniquely named files and directories in the temporary directory and deletes them when
 * their owner goes. The private constructor enters the path in a process-wide registry, the
 * destructor removes path and entry, and an exit handler erases whatever is still entered. A
 * moved-from handle has an empty path, so one handle at a time answers for an entry.
 */
#include "temp_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "environment.hpp"

namespace sidlow {
namespace {

/// The paths in use. The service that holds them is never destroyed, so the exit clears them.
class Registry {
public:
  static Registry& instance() {
    // Never destroyed, so handles that die during static destruction still find a live mutex.
    static auto& registry = *new Registry;
    return registry;
  }

  void add(const Path& path) {
    const std::lock_guard lock(mutex_);
    paths_.insert(path);
  }

  void remove(const Path& path) {
    const std::lock_guard lock(mutex_);
    erase(path);
    paths_.erase(path);
  }

private:
  Registry() {
    static_cast<void>(std::atexit([] {
      const std::lock_guard lock(instance().mutex_);
      for (const auto& path : instance().paths_) erase(path);
    }));
  }

  static void erase(const Path& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }

  std::mutex mutex_;
  std::set<Path> paths_;
};

std::string name_pattern() {
  return env::temp_dir() / "sidlow-XXXXXX";
}

}  // namespace

IoResult<TempPath> TempPath::create_file(std::string_view suffix) {
  auto name = name_pattern().append(suffix);
  // mkostemps replaces the X's in place and needs the suffix length to find them. The descriptor
  // closes on return; the empty file stays.
  const Descriptor file(mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC));
  if (!file) return os_failure(errno);
  return TempPath(name);
}

IoResult<TempPath> TempPath::create_directory() {
  auto name = name_pattern();
  if (mkdtemp(name.data()) == nullptr) return os_failure(errno);
  return TempPath(name);
}

TempPath::TempPath(const Path& path) : path_(files::canonical(path).value_or(path)) {
  Registry::instance().add(path_);
}

TempPath::TempPath(TempPath&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempPath& TempPath::operator=(TempPath other) noexcept {
  // The old path moves into the parameter, whose destructor removes it.
  path_.swap(other.path_);
  return *this;
}

bool TempPath::is_intact() const {
  struct stat facts{};
  return lstat(path_.c_str(), &facts) == 0 && !S_ISLNK(facts.st_mode) && facts.st_uid == geteuid();
}

TempPath::~TempPath() {
  if (!path_.empty()) Registry::instance().remove(path_);
}

}  // namespace sidlow
