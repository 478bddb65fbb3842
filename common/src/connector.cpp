/*
 * Both functions probe the disk on each call and report no failure of their own.
 */
#include "connector.hpp"

namespace sidlow {
namespace {

constexpr const char* toolchains = "default/corvane/toolchains";
constexpr const char* xabo = "xabo";

}  // namespace

std::string get_xabo_path(const Path& sdk) {
  const auto candidate = sdk / toolchains / xabo;
  return files::exists(candidate) ? candidate.native() : xabo;
}

std::string resolve_xabo_path(const Path& sdk) {
  for (const auto& entry : files::list(sdk / toolchains)) {
    // The type is tested because an entry called xabo may be a directory, which the next line then
    // looks into.
    if (entry.filename() == xabo && files::is_regular_file(entry)) return entry;
    if (const auto below = entry / xabo; files::exists(below)) return below;
  }
  return xabo;
}

}  // namespace sidlow
