#include "util/error.hpp"

#include <array>
#include <string_view>

#include "text.hpp"

namespace sidlow {
namespace {

struct Wording {
  std::string_view name;
  std::string_view prefix;
};

/// In the order of `ServerError::Kind`.
constexpr auto wordings = std::to_array<Wording>({
    {"Io", "IO错误: "},
    {"FromUtf8", "字符串解析错误: "},
    {"Custom", ""},
    {"PathParse", "路径解析错误: "},
    {"Format", "格式化错误: "},
    {"Json", "JSON解析错误: "},
    {"Regex", "正则表达式错误: "},
    {"KnowledgeApi", "知识API错误: "},
    {"Url", "URL解析错误: "},
    {"ClientInitializeError", "MCP客户端初始化错误: "},
    {"ServiceError", "MCP服务错误: "},
    {"ServerInitializeError", "MCP服务器初始化错误: "},
});

const Wording& wording_of(ServerError::Kind kind) {
  return wordings.at(static_cast<std::size_t>(kind));
}

}  // namespace

std::string ServerError::text() const {
  return fmt::format("{}{}", wording_of(kind_).prefix, message_);
}

std::string ServerError::debug_text() const {
  return fmt::format("{}({})", wording_of(kind_).name, text::quote(message_));
}

}  // namespace sidlow
