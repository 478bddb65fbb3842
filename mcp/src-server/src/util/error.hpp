// The error value of the tool service. Its text is what the host sees.

#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "result.hpp"

namespace sidlow {

class ServerError {
public:
  enum class Kind : std::uint8_t {
    Io,
    FromUtf8,
    Custom,
    PathParse,
    Format,
    Json,
    Regex,
    KnowledgeApi,
    Url,
    ClientInitializeError,
    ServiceError,
    ServerInitializeError,
  };

  ServerError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  // NOLINTNEXTLINE(google-explicit-constructor): lets `fail(...)` make a `Custom` error.
  ServerError(std::string message) : ServerError(Kind::Custom, std::move(message)) {}

  /// The message, after the prefix of its kind.
  [[nodiscard]] std::string text() const;

  /// `Custom("message")`
  [[nodiscard]] std::string debug_text() const;

private:
  Kind kind_;
  std::string message_;
};

template <class T = void>
using ServerResult = tl::expected<T, ServerError>;

}  // namespace sidlow

template <>
struct fmt::formatter<sidlow::ServerError> : formatter<std::string> {
  auto format(const sidlow::ServerError& error, format_context& context) const {
    return formatter<std::string>::format(error.text(), context);
  }
};
