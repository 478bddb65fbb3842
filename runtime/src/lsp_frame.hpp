// The LSP frame: a header block that names the body's length in bytes, an empty line, the body.

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pipe.hpp"

namespace sidlow {

[[nodiscard]] std::string frame_header(std::string_view body);

struct FrameError {
  enum class Kind : std::uint8_t {
    Closed,  ///< The stream ended between two bodies.
    Header,
    Body,
  };

  Kind kind;
  std::error_code cause;  ///< Not set for `Closed`.
};

/// The bytes of the next body. A header block without a usable length is skipped.
Task<tl::expected<std::string, FrameError>> read_frame(PipeReader& pipe);

}  // namespace sidlow
