#include "cpp_check/check_cpp_files.hpp"

#include <algorithm>
#include <array>

#include "cpp_check/state.hpp"
#include "logging.hpp"
#include "service.hpp"
#include "text.hpp"
#include "util/source_files.hpp"

namespace sidlow {
namespace {

struct CheckCppFilesRequest {
  std::vector<std::string> files;

  RequestTable table() {
    return {"CheckCppFilesRequest",
            {{"files", &files,
              R"(待检查的 C/C++ 文件路径列表，格式为 ["file1.cpp","file2.hpp",...])"}}};
  }
};

bool is_cpp_file(const Path& file) {
  static constexpr auto extensions =
      std::to_array<std::string_view>({".c", ".cc", ".cpp", ".cxx", ".c++", ".h", ".hh", ".hpp",
                                       ".hxx", ".h++", ".ipp", ".ixx", ".inl", ".inc", ".tpp"});
  const auto extension = text::to_ascii_lower(file.extension().native());
  return std::ranges::find(extensions, extension) != extensions.end();
}

constexpr SourceKind cpp_sources{is_cpp_file, "不是受支持的 C/C++ 文件", "没有有效的 C/C++ 文件"};

OrAnswer<SourceFiles> examine(const CheckCppFilesRequest& request, const Path& root) {
  auto sources = examine_source_files(request.files, root, cpp_sources);
  if (!sources) return sources;
  for (auto& file : sources->valid) file = files::canonical(file).value_or(file);
  return sources;
}

/// The lines of the files that were checked come before those of the others.
CallToolResult report(SourceFiles sources, const std::vector<Result<Json>>& outcomes) {
  std::vector<std::string> lines;
  auto& messages = sources.errors;
  for (auto file = sources.valid.begin(); const auto& outcome : outcomes) {
    if (!outcome) {
      messages.push_back(fmt::format("{} => 获取诊断失败: {}", *file, outcome.error()));
    } else if (outcome->is_array() && outcome->empty()) {
      lines.push_back(fmt::format("{} => 无诊断", *file));
    } else {
      lines.push_back(fmt::format("{} => Diagnostic: {}", *file, to_compact(*outcome)));
    }
    ++file;
  }
  lines.insert(lines.end(), messages.begin(), messages.end());
  return CallToolResult::of_text(std::string(text::trim(text::join(lines, "\n"))),
                                 !messages.empty());
}

Task<ToolOutcome> check_cpp_files(ServiceHandle service, CheckCppFilesRequest request) {
  // Unlike the other tools, this one does not search for the root below the project path.
  const Path root = co_await service->project_path.copy();
  auto sources = co_await run_blocking([&] { return examine(request, root); });
  if (!sources) co_return sources.error();

  const auto outcomes = co_await service->cpp_check->check(service->config, root, sources->valid);
  if (!outcomes) co_return internal_error("{}", outcomes.error());
  auto result = report(std::move(*sources), *outcomes);
  log::info("[CppCheck] result path: {}", to_text(result));
  co_return result;
}

}  // namespace

Tool check_cpp_files_tool() {
  return make_tool("check_cpp_files", "对传入的 C/C++ 文件进行静态语法检查并返回 clangd 诊断信息",
                   check_cpp_files);
}

}  // namespace sidlow
