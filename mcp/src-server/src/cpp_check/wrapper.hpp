// One run of the clangd wrapper program. Any task may call it.

#pragma once

#include <chrono>
#include <memory>

#include "cpp_check/lsp_client.hpp"
#include "process.hpp"
#include "temp_path.hpp"
#include "toolchain.hpp"

namespace sidlow {

inline constexpr std::chrono::seconds cpp_shutdown_limit{3};

/// Destroying it kills the wrapper together with its clangd, and deletes the script.
class CppLspProcess {
public:
  /// Starts a wrapper for the project, and makes the handshake.
  static Task<Result<std::shared_ptr<CppLspProcess>>> start(ToolchainConfig toolchain, Path root);

  CppLspProcess(TempPath script, Process process, Path root);

  [[nodiscard]] const Path& root() const { return root_; }
  CppLspClient& client() { return client_; }

  /// Whether it can still answer. An exit is logged.
  [[nodiscard]] Result<bool> check_wrapper_status() const;

  /// Asks it to end, and sees to it that it has.
  Task<> shutdown();

private:
  TempPath script_;
  Child child_;
  CppLspClient client_;
  Path root_;
};

}  // namespace sidlow
