/*
 * Checks UTF-8 decoding, trimming, line splitting and number parsing on inputs at the edge of what
 * each accepts.
 */
#include "text.hpp"

#include <gtest/gtest.h>

namespace sidlow::text {
namespace {

using namespace std::literals;

TEST(Text, ReplacesEachBadSequenceOnce) {
  const std::initializer_list<std::pair<std::string_view, std::string_view>> cases = {
      {"a中😀", "a中😀"},           {"\xff\xfe", "��"},
      {"\xe4\xb8 ", "� "},           // Cut short in the middle.
      {"\xf0\x9f\x98", "�"},         // Cut short at the end.
      {"\xc0\xaf", "��"},            // Overlong.
      {"\xed\xa0\x80", "���"},       // A surrogate.
      {"\xf4\x90\x80\x80", "����"},  // Beyond Unicode.
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(lossy(bytes), text);
    // In these cases the text is unchanged exactly when the bytes were valid.
    EXPECT_EQ(is_utf8(bytes), bytes == text);
  }
}

TEST(Text, DecodesAStreamAlikeWhereverItIsCut) {
  const auto bytes = "中\xff😀\xe4\xb8x"s;
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    // A character cut in two must wait in `rest`: with a cut after one byte of "中", replacing that
    // byte at once would give a wrong text.
    const auto first = decode_utf8_chunk(bytes.substr(0, cut));
    EXPECT_EQ(first.text + decode_utf8_chunk(first.rest + bytes.substr(cut)).text, "中�😀�x");
  }
}

TEST(Text, TrimsUnicodeSpaceAndNothingElse) {
  EXPECT_EQ(trim("\u3000\t a b\u00a0\u0085\r\n"), "a b");
  // A lone 0xA0 byte is a no-break space in Latin-1 but invalid in UTF-8, so it is not trimmed.
  EXPECT_EQ(trim("\xa0 \xa0"), "\xa0 \xa0");
}

TEST(Text, SplitsLines) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(lines(""), Lines());
  EXPECT_EQ(lines("a\r\n\nb\n"), (Lines{"a", "", "b"}));
  // Only one "\r" directly before "\n" belongs to the line end; others are content.
  EXPECT_EQ(lines("a\r\r\nb\r"), (Lines{"a\r", "b\r"}));
}

TEST(Text, ParsesOnlyWholeUnsignedNumbers) {
  // A single plus sign is allowed, and the largest 64-bit value still fits; one more is refused
  // below.
  EXPECT_EQ(parse_unsigned("+18446744073709551615"), UINT64_MAX);
  for (const auto* bad : {"", "+", "-1", "1 ", "++1", "18446744073709551616"}) {
    EXPECT_EQ(parse_unsigned(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace sidlow::text
