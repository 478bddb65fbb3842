#include "build_mox/transcript.hpp"

#include <cstddef>

#include "text.hpp"

namespace sidlow {
namespace {

constexpr std::size_t kept_lines = 50;
constexpr std::string_view cut_notice =
    "\n\n--- The log is too long, only the last 50 lines are kept ---\n\n";

/// Where the last `kept_lines` lines begin: 0 when there are no more than these.
std::size_t tail_start(std::string_view transcript) {
  if (transcript.ends_with('\n')) transcript.remove_suffix(1);
  for (std::size_t line = 0; line < kept_lines; ++line) {
    const auto line_break = transcript.rfind('\n');
    if (line_break == std::string_view::npos) return 0;
    transcript = transcript.substr(0, line_break);
  }
  return transcript.size() + 1;
}

}  // namespace

void AnsiFilter::append(std::string& plain, std::string_view piece) {
  constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (;;) {
    const auto change = in_escape_ ? piece.find_first_of(letters) : piece.find('\x1b');
    if (!in_escape_) plain.append(piece.substr(0, change));
    if (change == std::string_view::npos) return;
    in_escape_ = !in_escape_;
    piece.remove_prefix(change + 1);
  }
}

std::string strip_ansi_codes(std::string_view text) {
  std::string plain;
  AnsiFilter().append(plain, text);
  return plain;
}

std::string truncate_log(std::string_view transcript) {
  const auto start = tail_start(transcript);
  std::string cut;
  if (start > 0) {
    cut = text::lines(transcript.substr(0, transcript.find('\n') + 1)).front();
    cut += cut_notice;
  }
  cut += text::join(text::lines(transcript.substr(start)), "\n");
  return strip_ansi_codes(cut);
}

}  // namespace sidlow
