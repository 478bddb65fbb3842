#include "cpp_check/state.hpp"

#include <algorithm>
#include <utility>

#include "cpp_check/compile_commands.hpp"
#include "logging.hpp"

namespace sidlow {

Task<ServerResult<std::vector<Result<Json>>>> CppCheckState::check(ToolchainConfig toolchain,
                                                                   Path root,
                                                                   std::vector<Path> sources) {
  const auto turn = co_await check_lock_.lock();
  const auto wrapper = co_await connect(std::move(toolchain), std::move(root), sources);
  if (!wrapper) co_return pass_on(wrapper);

  std::vector<Result<Json>> outcomes;
  outcomes.reserve(sources.size());
  for (const auto& file : sources) outcomes.push_back(co_await (*wrapper)->client().diagnose(file));

  const bool failed = std::ranges::any_of(outcomes, [](const auto& outcome) { return !outcome; });
  if (failed || slot_.read([](const Slot& slot) { return slot.retired; })) {
    co_await shutdown_cpp_lsp();
  }
  co_return outcomes;
}

Task<> CppCheckState::retire() {
  slot_.update([](Slot& slot) { slot.retired = true; });
  co_await shutdown_cpp_lsp();
}

Task<ServerResult<CppCheckState::Wrapper>> CppCheckState::connect(ToolchainConfig toolchain,
                                                                  Path root,
                                                                  std::vector<Path> sources) {
  const auto needs_init = co_await run_blocking([&] { return needs_preparation(root, sources); });
  if (!needs_init) co_return pass_on(needs_init);
  auto live = get_live_cpp_client(root);
  if (!live) co_return pass_on(live);
  if (*live && !*needs_init) co_return *live;

  if (*live) {
    log::info("Re-initializing C++ project due to file changes");
    live->reset();
    co_await shutdown_cpp_lsp();
  }
  if (*needs_init) {
    const auto prepared = co_await init_cpp_project(toolchain, root);
    if (!prepared) co_return pass_on(prepared);
  }
  const auto started = co_await CppLspProcess::start(std::move(toolchain), std::move(root));
  if (!started) co_return pass_on(started);
  exchange(*started);  // Drops the wrapper of another project, if there is one.
  co_return *started;
}

Result<CppCheckState::Wrapper> CppCheckState::get_live_cpp_client(const Path& root) {
  auto wrapper = slot_.read([](const Slot& slot) { return slot.wrapper; });
  if (!wrapper) return nullptr;
  const auto running = wrapper->check_wrapper_status();
  if (!running.value_or(false)) exchange(nullptr);
  if (!running) return pass_on(running);
  return *running && wrapper->root() == root ? wrapper : nullptr;
}

CppCheckState::Wrapper CppCheckState::exchange(Wrapper next) {
  return slot_.update([&](Slot& slot) { return std::exchange(slot.wrapper, std::move(next)); });
}

Task<> CppCheckState::shutdown_cpp_lsp() {
  if (const auto wrapper = exchange(nullptr)) co_await wrapper->shutdown();
}

}  // namespace sidlow
