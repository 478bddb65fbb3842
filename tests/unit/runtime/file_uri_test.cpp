/*
 * Checks tables of local paths and file URLs in both directions; a refusal is compared as "none".
 */
#include "file_uri.hpp"

#include <gtest/gtest.h>

namespace sidlow {
namespace {

using Cases = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// Repeated slashes and "." go, but ".." stays: dropping "b/.." could name another file where b is
// a symbolic link.
TEST(FileUrl, EncodesWhatAParserWouldMisread) {
  for (const auto& [path, url] : Cases{
           {"/", "file:///"},
           {"/a b/#?%/中+'.c", "file:///a%20b/%23%3F%25/%E4%B8%AD+'.c"},
           {"//a/./b/../c/", "file:///a/b/../c"},
           {"a/b", "none"},
       }) {
    EXPECT_EQ(file_url_from_path(path).value_or("none"), url);
  }
}

// Dot segments count even when escaped: "/a/./b/%2E%2e/c//d/.." loses b and d and leaves "/a/c//".
// A "%" without two hex digits stays as written.
TEST(FileUrl, NamesALocalPathInAnySpelling) {
  for (const auto& [url, path] : Cases{
           {"file:///a%20b/%23%3f%25/%e4%B8%AD", "/a b/#?%/中"},
           {"file:///100%/%4/%-1/%", "/100%/%4/%-1/%"},
           {" FILE://LocalHost/a\\b\t.c?query#fragment\n", "/a/b.c"},
           {"file:/a/./b/%2E%2e/c//d/..", "/a/c//"},
           {"file:../../a", "/a"},
           {"file://C:/../a", "/C:/a"},
           {"file://", "/"},
           {"file://server/a", "none"},
           {"http://localhost/a", "none"},
           {"/a", "none"},
           {"", "none"},
       }) {
    EXPECT_EQ(path_from_file_url(url).value_or("none").native(), path) << url;
  }
}

}  // namespace
}  // namespace sidlow
