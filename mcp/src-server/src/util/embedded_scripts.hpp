// The bundled programs of scripts/, as text. tools/bundle.mjs generates their definitions.

#pragma once

#include <string_view>

namespace sidlow::embedded {

extern const std::string_view lsp_proxy;
extern const std::string_view clangd_wrapper;
extern const std::string_view ui_verification;

}  // namespace sidlow::embedded
