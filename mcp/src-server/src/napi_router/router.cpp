#include "napi_router/router.hpp"

#include <algorithm>

namespace sidlow {

std::string NapiRouter::list(const std::optional<std::vector<std::string>>& allow_list) const {
  auto infos = OrderedJson::array();
  for (const auto& tool : tools_) {
    if (allow_list && std::ranges::find(*allow_list, tool.name) == allow_list->end()) continue;
    infos.push_back({
        {"name", tool.name},
        {"description", tool.description},
        {"inputSchema", tool.input_schema},
    });
  }
  return to_compact(infos);
}

Task<ServerResult<std::string>> NapiRouter::call(ServiceHandle service, std::string name,
                                                 std::string arguments) const {
  const auto value = parse_json(arguments);
  if (!value) co_return fail("Invalid JSON: {}", value.error());
  const auto tool = std::ranges::find(tools_, name, &Tool::name);
  if (tool == tools_.end()) co_return fail("Unknown tool: {}", name);
  auto task = tool->handler(service, *value);
  if (!task) co_return fail("Invalid args: {}", task.error());

  auto outcome = co_await std::move(*task);
  if (!outcome) co_return tl::unexpected(outcome.error().debug_text());
  co_return to_text(std::move(*outcome));
}

}  // namespace sidlow
