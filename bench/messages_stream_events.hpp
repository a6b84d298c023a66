#pragma once

// The server-sent events of a Messages API reply, as the benchmarks' loopback model servers
// write them: a message's start, its text blocks streamed in pieces, and its end.

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace brivel::bench {

/// One event of the stream: its type and its data, members in the order given.
std::string sseEvent(const std::string& type, const nlohmann::ordered_json& data);

/// `text` cut into `count` pieces of near-equal size (fewer when it is shorter), each cut
/// moved on to the next character's start so that no piece splits one.
std::vector<std::string> piecesOf(const std::string& text, std::size_t count);

std::string messageStart();

/// A text block at `index` whose text comes in `deltas` pieces.
std::string textBlock(std::size_t index, const std::string& text, std::size_t deltas);

/// The message's end, its stop reason `stopReason`.
std::string messageEnd(const std::string& stopReason);

}  // namespace brivel::bench
