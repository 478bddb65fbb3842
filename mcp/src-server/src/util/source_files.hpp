// Sorts the "files" of a check tool's request into those that it can check and those that it
// cannot. Any thread may call it.

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files.hpp"
#include "napi_router/tool_result.hpp"

namespace sidlow {

/// The files that one tool checks, and its words for the others.
struct SourceKind {
  bool (*accepts)(const Path& file);
  std::string_view other_kind_text;  ///< Stands before the entry that is refused.
  std::string_view no_files_text;    ///< For an empty list.
};

struct SourceFiles {
  std::vector<Path> valid;          ///< Never empty. Joined to the base, and not made canonical.
  std::vector<std::string> errors;  ///< A line for each of the other entries.
};

/// Relative entries count from `base`. Without a valid file, the tool ends here.
[[nodiscard]] OrAnswer<SourceFiles> examine_source_files(const std::vector<std::string>& entries,
                                                         const Path& base, const SourceKind& kind);

}  // namespace sidlow
