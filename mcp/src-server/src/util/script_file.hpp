// Puts an embedded program where node can run it. Blocks.

#pragma once

#include <string_view>

#include "result.hpp"
#include "temp_path.hpp"

namespace sidlow {

/// A new temporary ".js" file that holds `program`. A failure to write it speaks of the
/// "`name` script", such as "LSP proxy script".
[[nodiscard]] Result<TempPath> write_script_file(std::string_view program, std::string_view name);

}  // namespace sidlow
