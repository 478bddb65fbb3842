// The one value that every tool works against. All the calls of a service share it: the
// configuration and the router never change, and the other members guard themselves.

#pragma once

#include <memory>
#include <string>

#include "locks.hpp"
#include "napi_router/router.hpp"
#include "toolchain.hpp"

namespace sidlow {

class CalibrationClient;
class CppCheckState;
class QuentaChecker;

class ToolService {
public:
  /// Starts nothing. catalogue.cpp defines the members that need to know the tools.
  ToolService(ToolchainConfig toolchain, std::string project);

  /// Ends the programs of a service that has been replaced.
  Task<> shutdown();

  const ToolchainConfig config;
  /// As the host passed it to `init`, until `init_project_path` changes it.
  AsyncRwLock<std::string> project_path;
  const std::shared_ptr<QuentaChecker> quenta_checker;
  const std::shared_ptr<CppCheckState> cpp_check;
  /// Not shut down: its agent ends with the service, so a verification under way is finished.
  const std::shared_ptr<CalibrationClient> calibration;
  const NapiRouter napi_router;
};

/// The project root at or below the service's project path.
Task<McpResult<Path>> project_root(ToolService& service);

}  // namespace sidlow
