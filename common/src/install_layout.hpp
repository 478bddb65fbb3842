// Where each part lies in an install of the platform's tools. Every call blocks, and looking for
// the command-line tools' Java runs it, so none of this belongs on a worker thread.

#pragma once

#include <optional>
#include <utility>

#include "files.hpp"

namespace sidlow {

/// Each operation gives the path of a part, or none when the install lacks it.
class ToolchainLayout {
public:
  explicit ToolchainLayout(Path root) : root_(std::move(root)) {}
  virtual ~ToolchainLayout() = default;

  [[nodiscard]] virtual std::optional<Path> sdk_path() const = 0;
  [[nodiscard]] virtual std::optional<Path> java_path() const = 0;
  [[nodiscard]] virtual std::optional<Path> node_path() const = 0;
  [[nodiscard]] virtual std::optional<Path> forgel_path() const = 0;
  [[nodiscard]] virtual std::optional<Path> emulator_path() const = 0;
  [[nodiscard]] virtual std::optional<Path> lang_server_path() const = 0;

protected:
  [[nodiscard]] std::optional<Path> part(const Path& relative) const;
  [[nodiscard]] std::optional<Path> sdk(const Path& relative) const;

private:
  Path root_;
};

class IdeLayout final : public ToolchainLayout {
public:
  using ToolchainLayout::ToolchainLayout;

  [[nodiscard]] std::optional<Path> sdk_path() const override;
  [[nodiscard]] std::optional<Path> java_path() const override;
  [[nodiscard]] std::optional<Path> node_path() const override;
  [[nodiscard]] std::optional<Path> forgel_path() const override;
  [[nodiscard]] std::optional<Path> emulator_path() const override;
  [[nodiscard]] std::optional<Path> lang_server_path() const override;
};

/// The tools without the IDE: they take Java from JAVA_HOME, and have no emulator and no
/// language server. Detection does not select this layout.
class CommandLineToolsLayout final : public ToolchainLayout {
public:
  using ToolchainLayout::ToolchainLayout;

  [[nodiscard]] std::optional<Path> sdk_path() const override;
  [[nodiscard]] std::optional<Path> java_path() const override;
  [[nodiscard]] std::optional<Path> node_path() const override;
  [[nodiscard]] std::optional<Path> forgel_path() const override;
  [[nodiscard]] std::optional<Path> emulator_path() const override { return std::nullopt; }
  [[nodiscard]] std::optional<Path> lang_server_path() const override { return std::nullopt; }
};

/// Whether the root holds every required part. Each one that is missing is logged.
[[nodiscard]] bool check_ide_toolchain(const Path& root);
[[nodiscard]] bool check_command_line_tools(const Path& root);

}  // namespace sidlow
