/*
 * Wraps the calls of the file system so that failures come back as values. Paths are checked for a
 * NUL before they reach the system, because a C string would end there and name another file.
 * Reading and writing go through open(), whose Descriptor is then handed to the loops that move
 * the bytes.
 */
#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>

#include "text.hpp"

namespace sidlow::files {
namespace {

namespace fs = std::filesystem;

bool holds_nul(const Path& path) {
  return text::holds_nul(path.native());
}

fs::file_status status(const Path& path) {
  std::error_code ignored;
  // A default file_status has the type `none`, for which all three queries below answer false.
  return holds_nul(path) ? fs::file_status() : fs::status(path, ignored);
}

}  // namespace

bool exists(const Path& path) {
  // The qualified name matters: argument-dependent lookup would also find std::filesystem::status
  // and make the call ambiguous.
  return fs::exists(files::status(path));
}

bool is_directory(const Path& path) {
  return fs::is_directory(files::status(path));
}

bool is_regular_file(const Path& path) {
  return fs::is_regular_file(files::status(path));
}

std::optional<Path> parent(const Path& path) {
  // parent_path() of "/a/b/" is "/a/b", so the slashes go first and the answer is "/a". A bare
  // name such as "a" gives an empty path, not none.
  const Path trimmed = text::trim_end(path.native(), "/");
  if (trimmed.empty()) return std::nullopt;
  return trimmed.parent_path();
}

Path absolute(const Path& path) {
  std::error_code error;
  const auto joined = fs::absolute(path, error);
  return error ? path : joined;
}

IoResult<Path> canonical(const Path& path) {
  if (holds_nul(path)) return os_failure(EINVAL);
  std::error_code error;
  auto resolved = fs::canonical(path, error);
  if (error) return tl::unexpected(error);
  return resolved;
}

std::optional<std::chrono::nanoseconds> change_time(const Path& path) {
  struct stat facts{};
  if (holds_nul(path) || stat(path.c_str(), &facts) != 0) return std::nullopt;
#ifdef __APPLE__
  const auto changed = facts.st_ctimespec;
#else
  const auto changed = facts.st_ctim;
#endif
  return std::chrono::seconds(changed.tv_sec) + std::chrono::nanoseconds(changed.tv_nsec);
}

std::vector<Path> list(const Path& directory) {
  std::vector<Path> entries;
  if (holds_nul(directory)) return entries;
  std::error_code error;
  // The overloads that take an error code do not throw. An error midway ends the loop, and the
  // entries gathered so far are returned.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  return entries;
}

IoResult<> create_directories(const Path& directory) {
  if (holds_nul(directory)) return os_failure(EINVAL);
  std::error_code error;
  // An empty path, which parent() gives for a bare file name, needs no directory and succeeds.
  if (!directory.empty()) fs::create_directories(directory, error);
  if (error) return tl::unexpected(error);
  return {};
}

IoResult<Descriptor> open(const Path& path, int flags) {
  if (holds_nul(path)) return os_failure(EINVAL);
  // Without O_NONBLOCK, a FIFO in the place of a file would hold the thread for good.
  Descriptor file(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!file) return os_failure(errno);
  return file;
}

IoResult<> write_all(int descriptor, std::string_view bytes) {
  // write() may take only part of the bytes, so the loop drops what was taken and offers the rest.
  // An interrupted call is repeated.
  while (!bytes.empty()) {
    const auto count = ::write(descriptor, bytes.data(), bytes.size());
    if (count < 0 && errno != EINTR) return os_failure(errno);
    if (count > 0) bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

IoResult<std::string> read_text(const Path& path) {
  const auto file = files::open(path, O_RDONLY);
  if (!file) return pass_on(file);
  struct stat facts{};
  // Asked of the open descriptor and not of the path, so that the file checked is the one read.
  if (fstat(file->get(), &facts) != 0) return os_failure(errno);
  if (!S_ISREG(facts.st_mode)) return os_failure(S_ISDIR(facts.st_mode) ? EISDIR : EINVAL);

  std::string content;
  // The size is only a hint; the loop reads until the end of the file, whatever the size was.
  content.reserve(static_cast<std::size_t>(facts.st_size));
  std::array<char, 16384> block{};
  while (const auto count = ::read(file->get(), block.data(), block.size())) {
    if (count < 0 && errno != EINTR) return os_failure(errno);
    if (count > 0) content.append(block.data(), static_cast<std::size_t>(count));
  }
  // Checked on the whole content, since a block may end in the middle of a character.
  if (!text::is_utf8(content)) return invalid_utf8();
  return content;
}

IoResult<> write(const Path& path, std::string_view bytes) {
  const auto file = files::open(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (!file) return pass_on(file);
  return write_all(file->get(), bytes);
}

IoResult<> replace(const Path& path, std::string_view bytes) {
  // Beside the file, since only a rename within one file system is a single step.
  const Path draft = fmt::format("{}.{:08x}.tmp", path, std::random_device()());
  // O_EXCL makes a draft name that is already taken a failure. That return comes before the unlink
  // below, so the other file is left alone.
  const auto file = files::open(draft, O_WRONLY | O_CREAT | O_EXCL);
  if (!file) return pass_on(file);
  auto outcome = write_all(file->get(), bytes);
  // The rename happens only after every byte was written; after a failure of either step the draft
  // is removed and `path` keeps its old content.
  if (outcome && std::rename(draft.c_str(), path.c_str()) != 0) outcome = os_failure(errno);
  if (!outcome) ::unlink(draft.c_str());
  return outcome;
}

}  // namespace sidlow::files
