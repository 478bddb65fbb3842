/*
 * Maps an install's root to the paths of its parts, and judges whether the install is complete. A
 * layout supplies the relative paths, and the base class joins them to the root and tests them on
 * disk. Each check function gathers the lookups of one layout into a list, which meets turns into
 * warnings and a verdict. Paths that were found are not cached, so asking again probes the disk
 * again.
 */
#include "install_layout.hpp"

#include <initializer_list>

#include "environment.hpp"
#include "json.hpp"
#include "logging.hpp"
#include "process.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

constexpr std::uint64_t unsupported_java = 25;

// The result of a lookup, and the opening words of the warning for a miss, to which meets appends
// the quoted root.
struct Requirement {
  std::optional<Path> part;
  std::string_view complaint;
};

bool meets(const Path& root, std::initializer_list<Requirement> requirements) {
  bool complete = true;
  for (const auto& [part, complaint] : requirements) {
    if (part) continue;
    log::warn("{}{}", complaint, text::quote(root.native()));
    complete = false;
  }
  return complete;
}

bool is_supported_java(const Path& java) {
  const auto run = block_on(run_process({java, {"-version"}}));
  if (!run || !run->status.success()) {
    log::warn("Failed to run `java -version`. status: {}",
              run ? run->status.text() : run.error().cause.message());
    return false;
  }
  // The version is the first quoted word: openjdk version "17.0.2" 2022-01-18
  const auto output = run->err + run->out;
  // Java prints its version on standard error, so that stream comes first. The example splits into
  // `openjdk version `, `17.0.2` and ` 2022-01-18`, and piece 1 is the token. Output without a
  // quote is tried as a whole.
  const auto pieces = text::split(output, '"');
  const auto token = pieces.size() > 1 ? pieces[1] : text::trim(output);
  // The major version ends at the first dot, hyphen or plus: 17.0.2 gives 17, 25-ea gives 25, and
  // 1.8.0 gives 1. A token with none of these is parsed whole.
  const auto major = text::parse_unsigned(token.substr(0, token.find_first_of(".-+")));
  if (!major) {
    log::warn("Unable to parse Java major version from token: {}", token);
    return false;
  }
  // Only this one version is refused: 24 and 26 both pass.
  if (*major == unsupported_java) {
    log::warn("JAVA_HOME points to Java 25 (unsupported). java path: {}", java);
    return false;
  }
  return true;
}

}  // namespace

std::optional<Path> ToolchainLayout::part(const Path& relative) const {
  auto path = root_ / relative;
  if (!files::exists(path)) return std::nullopt;
  return path;
}

// Stricter than part: the directory counts only when the package file in it parses and its data
// has an apiVersion. The result is the SDK's directory, not that file.
std::optional<Path> ToolchainLayout::sdk(const Path& relative) const {
  auto path = root_ / relative;
  const auto package = parse_json(files::read_text(path / "default/sdk-pkg.json").value_or(""));
  if (!package || !member(*package, "data").contains("apiVersion")) return std::nullopt;
  return path;
}

std::optional<Path> IdeLayout::sdk_path() const {
  return sdk("contents/sdk");
}

// The path must keep its bin/java ending, since build_toolchain_paths drops the last two
// components to get Java's home.
std::optional<Path> IdeLayout::java_path() const {
  return part("contents/jbr/contents/home/bin/java");
}

std::optional<Path> IdeLayout::node_path() const {
  return part("contents/tools/node/bin/node");
}

std::optional<Path> IdeLayout::forgel_path() const {
  return part("contents/tools/forgel/bin/forgelw.js");
}

std::optional<Path> IdeLayout::emulator_path() const {
  return part("contents/tools/emulator/Emulator");
}

std::optional<Path> IdeLayout::lang_server_path() const {
  return part("contents/plugins/corvane/ulo-server");
}

std::optional<Path> CommandLineToolsLayout::sdk_path() const {
  return sdk("sdk");
}

std::optional<Path> CommandLineToolsLayout::java_path() const {
  const auto home = env::get("JAVA_HOME");
  if (!home) return std::nullopt;
  auto java = Path(*home) / "bin/java";
  // Existence is tested first, which spares starting a process for a stale JAVA_HOME. A refused
  // version gives none, just like a missing program.
  if (!files::exists(java) || !is_supported_java(java)) return std::nullopt;
  return java;
}

std::optional<Path> CommandLineToolsLayout::node_path() const {
  return part("tool/node/bin/node");
}

std::optional<Path> CommandLineToolsLayout::forgel_path() const {
  return part("forgel/bin/forgelw.js");
}

bool check_ide_toolchain(const Path& root) {
  log::info("check is brisca studio path available : {}", text::quote(root.native()));
  const IdeLayout layout(root);
  // Every lookup runs while the list is built, even after one has failed. The language server is
  // not in the list, so an IDE without it still passes.
  const std::initializer_list<Requirement> required = {
      {layout.sdk_path(), "Brisca Studio SDK not found for path: "},
      {layout.java_path(), "Brisca Studio Java runtime not found or invalid for path: "},
      {layout.node_path(), "Brisca Studio Node.js not found for path: "},
      {layout.forgel_path(), "Brisca Studio Forgel not found for path: "},
      {layout.emulator_path(), "Brisca Studio Emulator not found for path: "},
  };
  return meets(root, required);
}

bool check_command_line_tools(const Path& root) {
  log::info("check is clt path available : {}", text::quote(root.native()));
  const CommandLineToolsLayout layout(root);
  // The Java lookup does not depend on the root, so a search that tests several directories runs
  // Java again for each of them.
  const std::initializer_list<Requirement> required = {
      {layout.sdk_path(), "CLT SDK not found for path: "},
      {layout.java_path(), "CLT Java runtime not found or invalid for path: "},
      {layout.node_path(), "CLT Node.js not found for path: "},
      {layout.forgel_path(), "CLT Forgel not found for path: "},
  };
  return meets(root, required);
}

}  // namespace sidlow
