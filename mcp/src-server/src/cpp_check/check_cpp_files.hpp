// The tool `check_cpp_files`: what clangd says of the project's C and C++ files.

#pragma once

#include "napi_router/router.hpp"

namespace sidlow {

[[nodiscard]] Tool check_cpp_files_tool();

}  // namespace sidlow
