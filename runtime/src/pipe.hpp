// Our ends of the pipes to a child. One task at a time may use each; a wait that meets its
// deadline fails with `std::errc::timed_out`.

#pragma once

#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "descriptor.hpp"
#include "result.hpp"
#include "task.hpp"

namespace sidlow {

class Pipe {
public:
  /// A closed pipe.
  Pipe();
  Pipe(Pipe&&) = default;
  Pipe& operator=(Pipe&&) = default;

  /// Also ends the wait of a task on the same strand: a reader then sees the end of the stream.
  void close();

  [[nodiscard]] bool is_open() const { return stream_->is_open(); }

  /// Takes over `end`, which is left open only on success.
  IoResult<> adopt(Descriptor end);

protected:
  using Stream = asio::posix::stream_descriptor;

  [[nodiscard]] const std::shared_ptr<Stream>& stream() const { return stream_; }

private:
  std::shared_ptr<Stream> stream_;
};

/// Closes itself at the end of the stream. Its memory follows the bytes that have arrived.
class PipeReader : public Pipe {
public:
  /// The bytes that have arrived, after waiting for some; empty at the end of the stream.
  Task<IoResult<std::string>> read_some();

  Task<IoResult<std::string>> read_to_end();

  Task<IoResult<std::string>> read_exactly(std::size_t length);

  /// The next line without its LF or CR LF; none at the end of the stream. No byte is lost when
  /// the deadline passes.
  Task<IoResult<std::optional<std::string>>> read_line(Deadline deadline = never);

private:
  /// Waits for more bytes. False at the end of the stream.
  Task<IoResult<bool>> fill(Deadline deadline);

  [[nodiscard]] std::string_view unread() const;
  std::string take(std::size_t length);

  std::string buffer_;
  std::size_t start_ = 0;  ///< Where the unread bytes begin.
};

class PipeWriter : public Pipe {
public:
  Task<IoResult<>> write(std::string bytes, Deadline deadline = never);
};

/// Hands each line to `handle`, as valid UTF-8, until the stream ends or fails.
Task<> for_each_line(PipeReader pipe, std::function<void(const std::string&)> handle);

}  // namespace sidlow
