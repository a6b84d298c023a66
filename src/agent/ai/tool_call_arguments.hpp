#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// The most bytes of argument JSON one streamed tool call may have. Every byte of a call is
/// held while it streams and then parsed whole, so a reply that never closes its arguments
/// would otherwise take memory without bound.
inline constexpr std::size_t kMaxToolCallArgumentBytes = std::size_t{32} << 20;

/// Throws the stream error of a call whose arguments would grow past kMaxToolCallArgumentBytes
/// by `addedBytes` more than the `heldBytes` it has.
void requireToolCallArgumentsRoom(std::size_t heldBytes, std::size_t addedBytes);

/// The arguments a call's whole JSON text stands for: nothing when the text is not JSON (a
/// reply cut off inside them); an escaped lone surrogate in them reads as U+FFFD, as in the
/// events that carried them. Text past kMaxToolCallArgumentBytes, or nesting deeper than a
/// value may, is a stream error (AgentError::streamProtocol) naming the limit.
[[nodiscard]] std::optional<JSONValue> decodeToolCallArguments(std::string_view text);

}  // namespace brivel::agent
