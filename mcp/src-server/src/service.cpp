#include "service.hpp"

#include "common.hpp"

namespace sidlow {

Task<McpResult<Path>> project_root(ToolService& service) {
  const auto root = find_project_root(co_await service.project_path.copy());
  if (!root) co_return internal_error("{}", root.error());
  co_return *root;
}

}  // namespace sidlow
