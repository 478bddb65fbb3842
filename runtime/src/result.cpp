/*
 * Wraps failure codes as unexpected values: system numbers go to the standard generic category,
 * while text and stream failures share a private category with a single instance.
 */
#include "result.hpp"

namespace sidlow {
namespace {

class StreamCategory final : public std::error_category {
public:
  static constexpr int not_utf8 = 1;
  static constexpr int ended_early = 2;

  [[nodiscard]] const char* name() const noexcept override { return "stream"; }

  [[nodiscard]] std::string message(int value) const override {
    return value == not_utf8 ? "the text is not valid UTF-8" : "the stream ended early";
  }
};

tl::unexpected<std::error_code> stream_failure(int value) {
  // An error_code keeps just a pointer to its category, so this instance is never destroyed and
  // codes stay usable during static destruction.
  static const auto& category = *new StreamCategory;
  return tl::unexpected(std::error_code(value, category));
}

}  // namespace

tl::unexpected<std::error_code> os_failure(int number) {
  return tl::unexpected(std::error_code(number, std::generic_category()));
}

tl::unexpected<std::error_code> invalid_utf8() {
  return stream_failure(StreamCategory::not_utf8);
}

tl::unexpected<std::error_code> early_end() {
  return stream_failure(StreamCategory::ended_early);
}

}  // namespace sidlow
