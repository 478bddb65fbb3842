/*
 * Checks the JSON writer against expected texts and against the JSON library's own dump. Numbers
 * have a table of their own, as their form may differ from the library's. Strings and structure
 * are compared on random input, and depth on values built level by level.
 */
#include "json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>

namespace sidlow {
namespace {

// A double stays recognizable as one: 5.0 gives "5.0" while the integer 5 gives "5". JSON has no
// NaN or infinity, so both become null.
TEST(JsonWriter, WritesEachNumberInTheShortestFormThatReadsBack) {
  const std::pair<Json, std::string_view> cases[] = {
      {1e20, "1e20"},
      {1e-7, "1e-7"},
      {-1e-5, "-1e-5"},
      {2.5, "2.5"},
      {5.0, "5.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1.2345678901234569e23, "1.2345678901234569e23"},
      {1e300, "1e300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {5, "5"},
      {-3, "-3"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
  };
  for (const auto& [number, text] : cases) {
    EXPECT_EQ(to_compact(number), text);
    EXPECT_EQ(to_pretty(Json::array({number})), fmt::format("[\n  {}\n]", text));
  }
}

/// Random bytes, mostly the ones that a string must escape or that start a UTF-8 sequence.
std::string random_bytes(std::mt19937& random) {
  // Neighbouring pieces may join: "\xc2" and then "\xa0" make a valid U+00A0, while "\xed", "\xa0"
  // and "\x80" make a surrogate, which is invalid.
  constexpr std::string_view pieces[] = {"a",    "\"",   "\\",       "\n",          "\t",   "\x01",
                                         "\x1f", "\x7f", "\x80",     "\xbf",        "\xc0", "\xc2",
                                         "\xe0", "\xed", "\xf0",     "\xf4",        "\xf5", "\xff",
                                         "\xa0", "\x90", "\xc3\xa9", "\xe7\x95\x8c"};
  std::string bytes;
  // Takes 0 to 11 pieces, so empty keys and texts occur too.
  for (auto count = random() % 12; count > 0; --count)
    bytes += pieces[random() % std::size(pieces)];
  return bytes;
}

/// Apart from numbers, the text is the library's own, with its replacement of invalid UTF-8.
template <class Value>
void expect_the_library_text(const Value& value) {
  // To the library, an indent of -1 means the compact form.
  for (const int indent : {-1, 2}) {
    const auto text = indent < 0 ? to_compact(value) : to_pretty(value);
    EXPECT_EQ(text, value.dump(indent, ' ', false, Value::error_handler_t::replace));
  }
}

TEST(JsonWriter, WritesStringsAndStructureAsTheLibraryDoes) {
  std::mt19937 random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cases in every run.
  for (int round = 0; round < 2000; ++round) {
    auto key = random_bytes(random);
    auto text = random_bytes(random);
    expect_the_library_text(Json(text));
    expect_the_library_text(Json{{key, Json::array({text, nullptr, true, Json::object()})},
                                 {"b", Json::array()},
                                 {"a", {{"c", false}}}});
    // This type keeps the order of insertion, so "z" stays first. The key may be moved only here,
    // at its last use in the round.
    expect_the_library_text(OrderedJson{{"z", Json::array({1, -2})}, {std::move(key), text}});
  }
}

TEST(JsonWriter, WritesAValueOfAnyDepth) {
  // Deep enough that a writer calling itself once per level would exhaust an ordinary stack.
  constexpr int depth = 1'000'000;
  auto value = Json::array();
  // The first array is level one, so the loop adds depth - 1 more. Moving matters: a copy would
  // clone all the levels built so far at each step.
  for (int level = 1; level < depth; ++level) value = Json::array({std::move(value)});
  EXPECT_EQ(to_compact(value), std::string(depth, '[') + std::string(depth, ']'));

  auto object = Json::object();
  for (int level = 0; level < 3; ++level) object = Json{{"k", std::move(object)}};
  EXPECT_EQ(to_pretty(object), "{\n  \"k\": {\n    \"k\": {\n      \"k\": {}\n    }\n  }\n}");
}

}  // namespace
}  // namespace sidlow
