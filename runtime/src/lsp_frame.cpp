/*
 * Writes and reads length-prefixed message frames. Reading takes header lines until an empty one
 * follows a length, then exactly that many bytes.
 */
#include "lsp_frame.hpp"

#include "text.hpp"

namespace sidlow {
namespace {

std::optional<std::uint64_t> content_length(std::string_view line) {
  constexpr std::string_view name = "content-length:";
  // `substr` stops at the end of a short line, which then simply does not match.
  if (text::to_ascii_lower(line.substr(0, name.size())) != name) return std::nullopt;
  line.remove_prefix(name.size());
  return text::parse_unsigned(text::trim(line.substr(0, line.find(':'))));
}

}  // namespace

std::string frame_header(std::string_view body) {
  return fmt::format("Content-Length: {}\r\n\r\n", body.size());
}

Task<tl::expected<std::string, FrameError>> read_frame(PipeReader& pipe) {
  using Kind = FrameError::Kind;
  std::uint64_t length = 0;
  for (;;) {
    const auto line = co_await pipe.read_line();
    if (!line) co_return tl::unexpected(FrameError{Kind::Header, line.error()});
    if (!*line) co_return tl::unexpected(FrameError{Kind::Closed, {}});
    const auto field = text::trim(**line);
    // With the length still 0, an empty line ends nothing: the search goes on to the next header
    // block.
    if (field.empty() && length > 0) break;
    // Other fields keep the length found so far; a later valid one replaces it.
    length = content_length(field).value_or(length);
  }
  auto body = co_await pipe.read_exactly(length);
  if (!body) co_return tl::unexpected(FrameError{Kind::Body, body.error()});
  co_return std::move(*body);
}

}  // namespace sidlow
