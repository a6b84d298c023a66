#pragma once

#include <optional>
#include <string_view>

#include "agent/provider/anthropic/anthropic_stream_event.hpp"

namespace brivel::agent {

/// Reads the data of one server-sent event of a Messages stream without building a JSON
/// document: the small events around the deltas (message and block starts and stops, the
/// closing message delta, pings, errors) and deltas in any member order, which together are
/// most of a short reply. Gives nothing where the general reader fails, and also for what it
/// leaves to that reader (escaped or non-ASCII member names, a tool input other than empty,
/// deep nesting, numbers beyond a 64-bit integer): callers then call
/// decodeAnthropicStreamEvent and get the same event, or the same failure, either way. Pure.
[[nodiscard]] std::optional<AnthropicStreamEvent> readAnthropicStreamEventDirectly(
    std::string_view data);

}  // namespace brivel::agent
