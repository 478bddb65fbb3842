/*
 * Sends the requested .vyx files one after another to the running language-server proxy and joins
 * the outcomes into one text. It starts no proxy itself: without a connection it returns that
 * error at once. Paths that fail the examination and files without an answer come first and mark
 * the result as an error; the answers follow.
 */
#include "quenta_check/check_vyx_files.hpp"

#include "quenta_check/checker.hpp"
#include "service.hpp"
#include "text.hpp"
#include "util/source_files.hpp"

namespace sidlow {
namespace {

// Applies before the first file too, so 10 files take at least 5 seconds.
constexpr Duration pause_before_file = std::chrono::milliseconds(500);

// The suffix test is case-sensitive: "A.VYX" is refused.
constexpr SourceKind vyx_sources{
    .accepts = [](const Path& file) { return file.native().ends_with(".vyx"); },
    .other_kind_text = "不是 .vyx 文件",
    .no_files_text = "没有有效的 .vyx 文件",
};

struct CheckVyxFilesRequest {
  std::vector<std::string> files;

  RequestTable table() {
    return {
        "CheckVyxFilesRequest",
        {{"files", &files, R"(待检查的 VYX 文件路径列表，格式为 ["file1.vyx","file2.vyx",...])"}}};
  }
};

Task<Result<Json>> diagnostics_of(LspConnection& connection, Path file) {
  auto content = co_await run_blocking([&] { return files::read_text(file); });
  if (!content) co_return fail("Failed to read file {}: {}", file, content.error());
  co_return co_await connection.diagnose(file, std::move(*content));
}

// An array is a list of diagnostics, and an empty one means that nothing was found. An object with
// "errorMessage" is the proxy's own failure, and whatever else arrives is shown as it came.
std::string result_line(const Path& file, const Json& answer) {
  if (answer.is_array()) {
    return answer.empty() ? fmt::format("{} => no diagnostics", file)
                          : fmt::format("{} => Diagnostic: {}", file, to_compact(answer));
  }
  if (const auto message = text_member(answer, "errorMessage")) {
    return fmt::format("{} diagnostic failed, error_message: {}", file, *message);
  }
  return fmt::format("{} => diagnostic failed, result: {}", file, to_compact(answer));
}

Task<ToolOutcome> check_vyx_files(ServiceHandle service, CheckVyxFilesRequest request) {
  const auto connection = service->quenta_checker->connection();
  if (!connection) co_return text_result(connection.error());
  // A copy, so that the path is not locked during the checks, which may take minutes.
  const auto project_path = co_await service->project_path.copy();
  auto sources = examine_source_files(request.files, project_path, vyx_sources);
  if (!sources) co_return sources.error();

  auto lines = std::move(sources->errors);
  std::vector<std::string> results;
  for (const auto& file : sources->valid) {
    co_await sleep_for(pause_before_file);
    if (const auto answer = co_await diagnostics_of(**connection, file)) {
      results.push_back(result_line(file, *answer));
    } else {
      lines.push_back(fmt::format("{} => wait for diagnostics failed: {}", file, answer.error()));
    }
  }
  // Has to be computed before the results are appended, as from then on `lines` also holds
  // successful answers. A failure reported by the proxy counts as a result, not as an error.
  const bool is_error = !lines.empty();
  lines.insert(lines.end(), results.begin(), results.end());
  co_return CallToolResult::of_text(std::string(text::trim(text::join(lines, "\n"))), is_error);
}

}  // namespace

Tool check_vyx_files_tool() {
  return make_tool("check_vyx_files",
                   "对传入的vyx文件进行静态语法检查(Quenta-Check)并实时返回诊断信息。",
                   check_vyx_files);
}

}  // namespace sidlow
