/*
 * Reads and writes a child's pipes as coroutines over one asio stream per pipe. The read calls
 * share `buffer_`: `fill` appends what arrives, `unread` shows what is left, and `take` hands
 * bytes out by moving `start_`. A deadline is kept by a watchdog that cancels the stream's pending
 * operation, which `failure` then turns into a timeout.
 */
#include "pipe.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>

#include "text.hpp"
#include "watchdog.hpp"

namespace sidlow {
namespace {

using Stream = asio::posix::stream_descriptor;

/// The first read is small, as most children print little. Later ones empty a whole pipe.
constexpr std::size_t first_read_size = 4096;
constexpr std::size_t read_size = 65536;

/// While the result lives, what the stream waits for is cancelled when the deadline passes.
Watchdog watch(const asio::any_io_executor& strand, std::shared_ptr<Stream> stream,
               Deadline deadline) {
  if (deadline == never) return {};
  return {strand, deadline, [stream = std::move(stream)] {
            boost::system::error_code ignored;
            static_cast<void>(stream->cancel(ignored));
          }};
}

tl::unexpected<std::error_code> failure(const boost::system::error_code& error) {
  // A watchdog's cancel ends the operation as aborted, which callers are to see as a timeout.
  return os_failure(error == asio::error::operation_aborted ? ETIMEDOUT : error.value());
}

}  // namespace

Pipe::Pipe() : stream_(std::make_shared<Stream>(io_executor())) {}

IoResult<> Pipe::adopt(Descriptor end) {
  boost::system::error_code error;
  if (stream_->assign(end.get(), error)) return failure(error);
  // Only now does the stream own the descriptor. Released earlier, it would leak when `assign`
  // fails; kept, it would be closed twice.
  end.release();
  return {};
}

void Pipe::close() {
  boost::system::error_code error;
  static_cast<void>(stream_->close(error));
}

Task<IoResult<bool>> PipeReader::fill(Deadline deadline) {
  // Reading on after the end gives the end again, not an error.
  if (!is_open()) co_return false;
  // An empty buffer gets room for 4096 bytes; once it holds that many, the next call makes room
  // for 65536.
  const auto room = buffer_.size() < first_read_size ? first_read_size : read_size;
  // Drops the bytes already taken, so views from `unread` do not survive a call of `fill`.
  buffer_.erase(0, std::exchange(start_, 0));
  const auto filled = buffer_.size();
  buffer_.resize(filled + room);

  const auto watchdog = watch(co_await asio::this_coro::executor, stream(), deadline);
  boost::system::error_code error;
  const auto count = co_await stream()->async_read_some(
      asio::buffer(&buffer_[filled], room), asio::redirect_error(asio::use_awaitable, error));
  // Cuts off the unused room. After a failed read `count` is 0, which leaves just the bytes that
  // were there before.
  buffer_.resize(filled + count);

  if (error == asio::error::eof) close();
  // A stream closed by now, at its end or by `close` during the wait, counts as ended and not as
  // failed.
  if (error && is_open()) co_return failure(error);
  co_return count > 0;
}

std::string_view PipeReader::unread() const {
  return std::string_view(buffer_).substr(start_);
}

std::string PipeReader::take(std::size_t length) {
  std::string taken(unread().substr(0, length));
  start_ += length;
  // A long-lived link does not keep the room that its largest message needed.
  if (unread().empty() && buffer_.size() > read_size) {
    // `clear` would keep the capacity; the swap gives it back.
    std::string().swap(buffer_);
    start_ = 0;
  }
  return taken;
}

Task<IoResult<std::string>> PipeReader::read_some() {
  if (unread().empty()) {
    if (const auto more = co_await fill(never); !more) co_return pass_on(more);
  }
  co_return take(unread().size());
}

Task<IoResult<std::string>> PipeReader::read_to_end() {
  for (;;) {
    const auto more = co_await fill(never);
    if (!more) co_return pass_on(more);
    if (!*more) co_return take(unread().size());
  }
}

Task<IoResult<std::string>> PipeReader::read_exactly(std::size_t length) {
  while (unread().size() < length) {
    const auto more = co_await fill(never);
    if (!more) co_return pass_on(more);
    // The stream ended short of `length`. What did arrive stays in the buffer.
    if (!*more) co_return early_end();
  }
  co_return take(length);
}

Task<IoResult<std::optional<std::string>>> PipeReader::read_line(Deadline deadline) {
  // `searched` counts from the first unread byte, so it stays right when `fill` moves the bytes to
  // the front, and no byte is searched twice.
  for (std::size_t searched = 0;;) {
    if (const auto end = unread().find('\n', searched); end != std::string_view::npos) {
      auto line = take(end + 1);
      // "ab\r\n" goes from 4 to 2 bytes, "ab\n" from 3 to 2.
      line.resize(line.size() - (line.ends_with("\r\n") ? 2 : 1));
      co_return line;
    }
    searched = unread().size();
    // A stream that never pauses would otherwise outrun the deadline.
    if (Clock::now() >= deadline) co_return os_failure(ETIMEDOUT);
    const auto more = co_await fill(deadline);
    if (!more) co_return pass_on(more);
    if (*more) continue;
    // A last line without a line feed is still handed out; the call after it reports the end.
    if (unread().empty()) co_return std::nullopt;
    co_return take(unread().size());
  }
}

Task<IoResult<>> PipeWriter::write(std::string bytes, Deadline deadline) {
  if (!is_open()) co_return os_failure(EPIPE);
  const auto strand = co_await asio::this_coro::executor;
  for (std::string_view rest = bytes; !rest.empty();) {
    if (Clock::now() >= deadline) co_return os_failure(ETIMEDOUT);
    const auto watchdog = watch(strand, stream(), deadline);
    boost::system::error_code error;
    // One write may take only part of the bytes, so the loop goes on with the rest.
    rest.remove_prefix(co_await stream()->async_write_some(
        asio::buffer(rest), asio::redirect_error(asio::use_awaitable, error)));
    if (error) co_return failure(error);
  }
  co_return IoResult<>();
}

Task<> for_each_line(PipeReader pipe, std::function<void(const std::string&)> handle) {
  // A failed read becomes an empty optional as well, and ends the loop just like the end of the
  // stream.
  while (const auto line = (co_await pipe.read_line()).value_or(std::nullopt)) {
    handle(text::lossy(*line));
  }
}

}  // namespace sidlow
