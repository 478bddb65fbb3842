// Where a project's proxy keeps its logs and its index, and the removal of old ones. Blocks.

#pragma once

#include "files.hpp"
#include "result.hpp"

namespace sidlow {

struct LspDirs {
  Path log;    ///< Of one run.
  Path index;  ///< Of the project, for all its runs.
};

/// Makes both below "QuentaCheck" in the log directory, under the id that the project has there.
[[nodiscard]] IoResult<LspDirs> prepare_lsp_dirs(const Path& root);

/// Removes this project's old runs, and the old indexes of the other projects.
void cleanup_lsp_dirs(const LspDirs& dirs);

}  // namespace sidlow
