#include "lifecycle.hpp"

#include <mutex>
#include <optional>
#include <utility>

#include "build_mox/runner.hpp"
#include "quenta_check/checker.hpp"
#include "service.hpp"
#include "util/file_logger.hpp"

namespace sidlow {
namespace {

struct Installed {
  ServiceHandle service;
  Settings settings;  ///< What it was built from, normalised.
};

/// Its lock is held only to copy or exchange the content, never across a wait.
class ServiceSlot {
public:
  std::shared_ptr<const Installed> get() {
    const std::lock_guard lock(mutex_);
    return content_;
  }

  std::shared_ptr<const Installed> exchange(Installed next) {
    auto content = std::make_shared<const Installed>(std::move(next));
    const std::lock_guard lock(mutex_);
    // In the same step, so that only the installed service and a coming one can start a proxy.
    if (content_) content_->service->quenta_checker->retire();
    return std::exchange(content_, std::move(content));
  }

private:
  std::mutex mutex_;
  std::shared_ptr<const Installed> content_;
};

ServiceSlot& service_slot() {
  static auto& slot = *new ServiceSlot;
  return slot;
}

ServerResult<ServiceHandle> current_service() {
  if (const auto installed = service_slot().get()) return installed->service;
  return fail("Not initialized, call init() first");
}

Task<ServerResult<>> stop_daemon_of(ServiceHandle service) {
  co_return co_await stop_build_daemon(service->config, co_await service->project_path.copy());
}

Task<> shut_down(ServiceHandle service) {
  co_await service->shutdown();
}

}  // namespace

Task<Settlement> init(std::shared_ptr<Host> host, Settings given) {
  const auto settings = normalize(given);
  const auto variables = to_variables(settings);
  if (!variables) co_return pass_on(variables);

  if (const auto installed = service_slot().get()) {
    // The environment alone does not tell: an `init` that failed has written it too.
    if (installed->settings == settings && matches_environment(settings)) co_return std::nullopt;
    const auto stopped = co_await stop_daemon_of(installed->service);
    if (!stopped) co_return pass_on(stopped);
  }

  if (!co_await host->run([values = *variables] { env::set(values); })) {
    co_return fail("{}", panic_text);
  }
  init_logger();
  auto config = co_await run_blocking([&] { return load_config(settings); });
  if (!config) co_return pass_on(config);

  auto service = std::make_shared<ToolService>(std::move(*config), std::move(given.project_path));
  // Kept until the service is installed, or another start could end its proxy and be replaced
  // by it. A start that fails is for the check to report.
  ProjectTurn turn;
  co_await service->quenta_checker->ensure_started(*service, turn);
  if (const auto replaced = service_slot().exchange({std::move(service), settings})) {
    spawn(shut_down(replaced->service));
  }
  co_return std::nullopt;
}

Task<Settlement> stop() {
  const auto service = current_service();
  if (!service) co_return pass_on(service);
  const auto stopped = co_await stop_daemon_of(*service);
  if (!stopped) co_return pass_on(stopped);
  co_return "stop success";
}

Task<Settlement> call_tool(std::string name, std::string arguments) {
  const auto service = current_service();
  if (!service) co_return pass_on(service);
  co_return co_await (*service)->napi_router.call(*service, std::move(name), std::move(arguments));
}

ServerResult<std::string> list_tools() {
  const auto service = current_service();
  if (!service) return pass_on(service);
  return (*service)->napi_router.list((*service)->config.tool_allow_list);
}

}  // namespace sidlow
