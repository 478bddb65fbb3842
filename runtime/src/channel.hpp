// A queue from any number of senders, on any thread, to one receiving task. A channel that
// carries a single value is how one task answers another.

#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>

#include "monitor.hpp"
#include "result.hpp"

namespace sidlow {

enum class ReceiveError : std::uint8_t {
  Closed,  ///< Every sender is gone, and nothing is left to receive.
  TimedOut,
};

namespace detail {
template <class T>
struct ChannelState {
  std::deque<T> values;
  bool closed = false;
};
}  // namespace detail

template <class T>
class Sender {
public:
  using Channel = Monitor<detail::ChannelState<T>>;

  /// The copies of this sender share one handle, whose end closes the channel.
  explicit Sender(const std::shared_ptr<Channel>& channel)
      : channel_(channel.get(), [channel](Channel*) {
          channel->update([](auto& state) { state.closed = true; });
        }) {}

  /// Never waits. A value that nobody receives is dropped with the channel.
  void send(T value) const {
    channel_->update([&](auto& state) { state.values.push_back(std::move(value)); });
  }

private:
  std::shared_ptr<Channel> channel_;
};

template <class T>
class Receiver {
public:
  using Channel = Monitor<detail::ChannelState<T>>;

  explicit Receiver(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

  Task<tl::expected<T, ReceiveError>> receive(Deadline deadline = never) {
    const auto ready = [](const auto& state) { return state.closed || !state.values.empty(); };
    if (!co_await channel_->wait_until(ready, deadline)) {
      co_return tl::unexpected(ReceiveError::TimedOut);
    }
    co_return channel_->update([](auto& state) -> tl::expected<T, ReceiveError> {
      if (state.values.empty()) return tl::unexpected(ReceiveError::Closed);
      tl::expected<T, ReceiveError> value(tl::in_place, std::move(state.values.front()));
      state.values.pop_front();
      return value;
    });
  }

private:
  std::shared_ptr<Channel> channel_;
};

template <class T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> make_channel() {
  const auto channel = std::make_shared<Monitor<detail::ChannelState<T>>>();
  return {Sender<T>(channel), Receiver<T>(channel)};
}

}  // namespace sidlow
