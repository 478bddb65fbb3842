// What a service keeps for the C/C++ check from call to call: its one wrapper. Any task may call
// it.

#pragma once

#include <memory>
#include <vector>

#include "cpp_check/wrapper.hpp"
#include "locks.hpp"
#include "util/error.hpp"

namespace sidlow {

class CppCheckState {
public:
  /// For each of the canonical `sources`, its diagnostics or why there are none. Prepares the
  /// compilation database and starts a wrapper first, where that is needed.
  Task<ServerResult<std::vector<Result<Json>>>> check(ToolchainConfig toolchain, Path root,
                                                      std::vector<Path> sources);

  /// For a service that has been replaced: ends the wrapper without waiting for running checks.
  /// A check that starts another ends that one itself.
  Task<> retire();

private:
  using Wrapper = std::shared_ptr<CppLspProcess>;

  struct Slot {
    Wrapper wrapper;  ///< Only one that has made its handshake.
    bool retired = false;
  };

  Task<ServerResult<Wrapper>> connect(ToolchainConfig toolchain, Path root,
                                      std::vector<Path> sources);

  /// Null when no wrapper runs for this project.
  Result<Wrapper> get_live_cpp_client(const Path& root);

  Wrapper exchange(Wrapper next);
  Task<> shutdown_cpp_lsp();

  /// Held for a whole check. So each finds the database and the wrapper that the one before has
  /// left, and none ends a wrapper that another is using.
  AsyncMutex<> check_lock_;
  Monitor<Slot> slot_;
};

}  // namespace sidlow
