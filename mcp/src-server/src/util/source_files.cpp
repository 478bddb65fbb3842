#include "util/source_files.hpp"

#include <optional>
#include <utility>

#include "text.hpp"

namespace sidlow {
namespace {

std::optional<std::string_view> refusal(const Path& file, const SourceKind& kind) {
  if (!files::exists(file)) return "文件不存在";
  if (!files::is_regular_file(file)) return "不是普通文件";
  if (!kind.accepts(file)) return kind.other_kind_text;
  return std::nullopt;
}

}  // namespace

OrAnswer<SourceFiles> examine_source_files(const std::vector<std::string>& entries,
                                           const Path& base, const SourceKind& kind) {
  if (entries.empty()) {
    return answer(
        tl::unexpected(McpError{McpError::invalid_params, std::string(kind.no_files_text)}));
  }
  SourceFiles sources;
  for (const auto& entry : entries) {
    auto file = base / entry;
    if (const auto reason = refusal(file, kind)) {
      sources.errors.push_back(fmt::format("{}: {}", *reason, entry));
    } else {
      sources.valid.push_back(std::move(file));
    }
  }
  if (sources.valid.empty()) return answer(text_result(text::join(sources.errors, "\n")));
  return sources;
}

}  // namespace sidlow
