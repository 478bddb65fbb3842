#include "cpp_check/compile_commands.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "build_mox/runner.hpp"
#include "json.hpp"
#include "logging.hpp"
#include "project/modules.hpp"
#include "text.hpp"

namespace sidlow {
namespace {

constexpr std::string_view database_name = "compile_commands.json";
constexpr std::string_view native_build_dir = ".cxx";

constexpr auto source_extensions = std::to_array<std::string_view>(
    {".c", ".cpp", ".cxx", ".cc", ".h", ".hpp", ".hxx", ".hh", ".c++", ".h++"});

Path compile_commands_path(const Path& root) {
  return root / ".idea/.brisca/cxx" / database_name;
}

/// An entry of a database. `command`, `file` and `output` are texts, or null when absent.
struct CompileCommand {
  std::string directory;
  Json command;
  Json file;
  Json output;
  Json arguments;  ///< The command line as a list, which may stand in the place of `command`.
};

Result<CompileCommand> read_entry(const Json& entry) {
  if (!entry.is_object()) return invalid_type(entry, "struct CompileCommand");
  if (!entry.contains("directory")) return fail("missing field `directory`");
  const auto& directory = member(entry, "directory");
  if (!directory.is_string()) return invalid_type(directory, "a string");

  CompileCommand read{directory.get<std::string>(), member(entry, "command"), member(entry, "file"),
                      member(entry, "output"), member(entry, "arguments")};
  for (const auto* const value : {&read.command, &read.file, &read.output}) {
    if (!value->is_null() && !value->is_string()) return invalid_type(*value, "a string");
  }
  return read;
}

OrderedJson to_json(const CompileCommand& entry) {
  OrderedJson json{{"directory", entry.directory}};
  json["command"] = entry.command;
  json["file"] = entry.file;
  json["output"] = entry.output;
  if (entry.arguments.is_array()) json["arguments"] = entry.arguments;
  return json;
}

Result<std::vector<CompileCommand>> parse_database(std::string_view text) {
  const auto list = parse_json(text);
  if (!list) return pass_on(list);
  if (!list->is_array()) return invalid_type(*list, "a sequence");
  std::vector<CompileCommand> entries;
  for (const auto& element : *list) {
    auto entry = read_entry(element);
    if (!entry) return pass_on(entry);
    entries.push_back(std::move(*entry));
  }
  return entries;
}

Result<std::vector<CompileCommand>> read_database(const Path& file) {
  const auto text = files::read_text(file);
  if (!text) return fail("Failed to read compile_commands.json: {}", text.error());
  auto entries = parse_database(*text);
  if (!entries) return fail("Failed to parse compile_commands.json: {}", entries.error());
  return entries;
}

/// Shows `visit` the entries below a directory, depth first, until it answers true. Links are
/// followed, but no directory is entered twice, so a cycle ends. A chain of links may be as long
/// as the file system allows, so the directories being listed are kept here, not on the stack.
class Walk {
public:
  using Visit = std::function<bool(const Path& entry, bool is_directory)>;

  explicit Walk(Visit visit) : visit_(std::move(visit)) {}

  bool finds_in(const Path& directory) {
    std::vector<Listing> open;
    enter(directory, open);
    while (!open.empty()) {
      auto& listing = open.back();
      if (listing.next == listing.entries.size()) {
        open.pop_back();
        continue;
      }
      const auto entry = std::move(listing.entries[listing.next++]);
      const bool is_directory = files::is_directory(entry);
      if (visit_(entry, is_directory)) return true;
      if (is_directory) enter(entry, open);
    }
    return false;
  }

private:
  struct Listing {
    std::vector<Path> entries;
    std::size_t next = 0;
  };

  void enter(const Path& directory, std::vector<Listing>& open) {
    const auto real = files::canonical(directory);
    if (real && entered_.insert(real->native()).second) open.push_back({files::list(*real)});
  }

  Visit visit_;
  std::set<std::string> entered_;
};

bool dir_has_cpp_sources(const Path& directory) {
  // Most native modules have been compiled before, which spares the search.
  if (files::is_directory(directory / native_build_dir)) return true;
  Walk walk([](const Path& entry, bool is_directory) {
    if (is_directory) return entry.filename() == native_build_dir;
    const auto extension = text::to_ascii_lower(entry.extension().native());
    return std::ranges::find(source_extensions, extension) != source_extensions.end();
  });
  return walk.finds_in(directory);
}

/// The names of the modules with C/C++ sources; no more than `limit`, as each costs a search.
ServerResult<std::vector<std::string>> find_cpp_modules(const Path& root,
                                                        std::size_t limit = SIZE_MAX) {
  const auto modules = get_available_modules(root);
  if (!modules) return pass_on(modules);
  std::vector<std::string> names;
  for (const auto& module : *modules) {
    if (names.size() == limit) break;
    if (dir_has_cpp_sources(root / module.src_path)) names.push_back(module.name);
  }
  return names;
}

std::vector<Path> listed_files(const std::vector<CompileCommand>& entries) {
  std::vector<Path> listed;
  for (const auto& entry : entries) {
    if (entry.file.is_string()) {
      listed.push_back(Path(entry.directory) / entry.file.get<std::string>());
    }
  }
  return listed;
}

std::set<Path> collect_canonical_paths(const std::vector<Path>& paths) {
  std::set<Path> canonical;
  for (const auto& path : paths) {
    if (auto real = files::canonical(path)) canonical.insert(std::move(*real));
  }
  return canonical;
}

Result<bool> check_compile_commands_coverage(const Path& database,
                                             const std::vector<Path>& sources) {
  const auto entries = read_database(database);
  if (!entries) return pass_on(entries);
  const auto listed = listed_files(*entries);

  // Resolving every entry is slow, and needless when the files are listed by their real paths.
  const auto is_listed = [&](const Path& file) {
    return std::ranges::find(listed, file.native(), &Path::native) != listed.end();
  };
  if (std::ranges::all_of(sources, is_listed)) return true;

  const auto covered = collect_canonical_paths(listed);
  std::vector<std::string> uncovered;
  for (const auto& file : sources) {
    if (!covered.contains(file) && files::exists(file)) uncovered.push_back(file);
  }
  if (uncovered.empty()) return true;
  log::info("Files not covered by compile_commands.json: {}", text::quote_list(uncovered));
  return false;
}

std::vector<Path> collect_compile_commands_files(const Path& root) {
  std::vector<Path> found;
  const auto modules = get_available_modules(root);
  if (!modules) {
    log::info("[find_compile_commands_files] get_available_modules failed: {}", modules.error());
    return found;
  }
  // A link may lead back up to the merged database, which must not feed on itself.
  const auto merged = files::canonical(compile_commands_path(root)).value_or(Path());
  Walk walk([&](const Path& entry, bool is_directory) {
    if (!is_directory && entry.filename() == database_name && entry != merged) {
      found.push_back(entry);
    }
    return false;
  });
  for (const auto& module : *modules) walk.finds_in(root / module.src_path / native_build_dir);
  return found;
}

/// Merges the modules' databases into the project's.
ServerResult<> find_compile_commands_files(const Path& root) {
  const auto databases = collect_compile_commands_files(root);
  if (databases.empty()) {
    log::warn("未找到任何 compile_commands.json 文件");
    return {};
  }
  auto merged = OrderedJson::array();
  for (const auto& database : databases) {
    const auto entries = read_database(database);
    if (!entries) continue;
    for (const auto& entry : *entries) merged.push_back(to_json(entry));
  }

  const auto path = compile_commands_path(root);
  if (const auto made = files::create_directories(path.parent_path()); !made) {
    return fail("Failed to create directory: {}", made.error());
  }
  if (const auto written = files::replace(path, to_pretty(merged)); !written) {
    return fail("Failed to write file: {}", written.error());
  }
  log::info("compile_commands.json 已生成，共 {} 条编译命令", merged.size());
  return {};
}

std::vector<std::string> compile_native_args(const std::string& module) {
  return {"--mode",
          "module",
          "-p",
          "module=" + module,
          "-p",
          "product=default",
          "compileNative",
          "--analyze=normal",
          "--parallel",
          "--incremental",
          "--no-daemon"};
}

}  // namespace

ServerResult<bool> needs_preparation(const Path& root, const std::vector<Path>& sources) {
  const auto database = compile_commands_path(root);
  if (!files::exists(database)) {
    log::info("compile_commands.json not found, needs initialization");
    return true;
  }
  const auto modules = find_cpp_modules(root, 1);
  if (!modules) return pass_on(modules);
  if (modules->empty()) {
    log::info("No cpp modules found, no initialization needed");
    return false;
  }
  const auto covered = check_compile_commands_coverage(database, sources);
  if (!covered) return pass_on(covered);
  if (*covered) {
    log::info("All files covered, no initialization needed");
  } else {
    log::info("Files not fully covered by compile_commands.json, needs initialization");
  }
  return !*covered;
}

Task<ServerResult<>> init_cpp_project(ToolchainConfig toolchain, Path root) {
  const auto modules = co_await run_blocking([&] { return find_cpp_modules(root); });
  if (!modules) co_return pass_on(modules);
  if (modules->empty()) {
    log::info("未发现含C++的模块，跳过初始化");
    co_return ServerResult<>();
  }
  log::info("发现 {} 个含C++的模块: {}", modules->size(), text::quote_list(*modules));

  for (const auto& name : *modules) {
    const auto run = co_await run_command_streaming(compile_native_args(name), toolchain, root);
    if (!run) {
      log::warn("compileNative {} 执行异常: {}", name, run.error());
    } else if (run->success) {
      log::info("compileNative {} 成功", name);
    } else {
      log::warn("compileNative {} 失败", name);
    }
  }
  co_return co_await run_blocking([&] { return find_compile_commands_files(root); });
}

}  // namespace sidlow
