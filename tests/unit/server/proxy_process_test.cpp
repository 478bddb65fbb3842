#include "quenta_check/proxy_process.hpp"

#include <gtest/gtest.h>

namespace sidlow {
namespace {

using namespace std::chrono_literals;

/// A proxy that runs these shell commands, and then neither reads nor writes.
ProxyProcess hanging_proxy(const std::string& commands) {
  const Command command{.program = "sh",
                        .args = {"-c", commands + "; exec sleep 1000"},
                        .in = Stdio::Piped,
                        .lifetime = Lifetime::Owned};
  return {TempPath::create_file(".js").value(), start_process(command).value()};
}

TEST(ProxyProcess, HasOneLimitBeforeItsFirstProgressAndAnotherAfterIt) {
  auto silent = hanging_proxy(":");
  EXPECT_EQ(block_on(silent.wait_until_ready(10ms, 1h)).error().text(), "LSP initialize timeout");
  auto indexing =
      hanging_proxy(R"(printf 'Content-Length: 36\r\n\r\n{"method":"quenta/indexingProgress"}')");
  EXPECT_EQ(block_on(indexing.wait_until_ready(1h, 10ms)).error().text(), "LSP initialize timeout");
}

TEST(ProxyProcess, CannotHoldACheckBeyondItsLimit) {
  auto proxy = hanging_proxy(":");
  const auto failure = [&](std::size_t size) {
    return block_on(proxy.connection()->diagnose("/a.vyx", std::string(size, 'a'), 500ms)).error();
  };
  EXPECT_EQ(failure(1), "Wait for diagnostics timeout");
  EXPECT_FALSE(proxy.has_ended());
  EXPECT_TRUE(failure(1'000'000).starts_with("Failed to write to index.js stdin: "));
  EXPECT_TRUE(proxy.has_ended());
}

}  // namespace
}  // namespace sidlow
