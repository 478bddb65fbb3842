// One Node.js environment that has loaded the addon: the main thread or a worker thread. This is
// the one place where a task becomes a promise, and where a task gets back to the host's thread.

#pragma once

#include <node_api.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "task.hpp"
#include "util/error.hpp"

namespace sidlow {

/// How a promise settles: with a string, with `undefined`, or with an error of that text.
using Settlement = ServerResult<std::optional<std::string>>;

/// The failure text of a call that an exception has ended.
inline constexpr const char* panic_text = "Panic in async function";

/// Null when the host refuses to make it.
[[nodiscard]] napi_value make_string(napi_env env, std::string_view text);
[[nodiscard]] napi_value make_error(napi_env env, std::string_view message);

class Host : public std::enable_shared_from_this<Host> {
public:
  /// Makes the host of an environment, which keeps it until it ends. On its thread.
  [[nodiscard]] static napi_status attach(napi_env env);
  [[nodiscard]] static std::shared_ptr<Host> of(napi_env env);

  /// Starts the task, and returns the promise of its outcome. The environment stays alive until
  /// that has settled. On the host's thread.
  napi_value promise(napi_env env, Task<Settlement> task);

  /// Runs `job` on the host's thread. False when it threw, or the environment has ended.
  Task<bool> run(std::function<void()> job);

private:
  using Job = std::function<void(napi_env)>;

  /// From any thread. The job is dropped when the environment has ended.
  void post(Job job);
  void settle(napi_env env, napi_deferred deferred, const Settlement& settlement);

  std::mutex mutex_;
  napi_threadsafe_function queue_ = nullptr;  ///< Null once the environment has ended.
  std::size_t pending_ = 0;                   ///< Only the host's thread uses it.
};

}  // namespace sidlow
