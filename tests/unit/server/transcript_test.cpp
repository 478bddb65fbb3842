#include "build_mox/transcript.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace sidlow {
namespace {

std::string numbered(int first, int last, std::string_view line_end) {
  std::string text;
  for (int number = first; number <= last; ++number) text += fmt::format("{}{}", number, line_end);
  return text;
}

TEST(Transcript, IsCutFromFiftyOneLinesOn) {
  EXPECT_EQ(truncate_log(numbered(1, 50, "\r\n")) + "\n", numbered(1, 50, "\n"));
  EXPECT_EQ(truncate_log(numbered(1, 51, "\r\n")) + "\n",
            "1\n\n--- The log is too long, only the last 50 lines are kept ---\n\n" +
                numbered(2, 51, "\n"));
}

TEST(Transcript, LosesEscapeSequencesWhereverTheyAreCut) {
  const std::string_view text = "a\x1b[1;32m中\x1b\x1b[0mb\x1b[12";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    AnsiFilter filter;
    std::string plain;
    filter.append(plain, text.substr(0, cut));
    filter.append(plain, text.substr(cut));
    EXPECT_EQ(plain, "a中b");
  }
}

}  // namespace
}  // namespace sidlow
