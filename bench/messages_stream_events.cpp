/*
 * Builds the body of a streamed model reply as plain strings, which a caller joins in order: the
 * start, the text blocks, then the end. Every event is framed by sseEvent, and textBlock cuts its
 * text with piecesOf to make one delta per piece. No state is kept between calls, so the caller
 * chooses the block indexes.
 */
#include "messages_stream_events.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace brivel::bench {

// Members in the order written here, which is the order the Messages API sends them in ("type"
// first): sorted keys would steer the engine off the reader real replies take.
using Json = nlohmann::ordered_json;

std::string sseEvent(const std::string& type, const Json& data) {
  // The dump has no indentation and escapes newlines inside strings, so the data stays on one line
  // and the blank line ends the event.
  return "event: " + type + "\ndata: " + data.dump() + "\n\n";
}

std::vector<std::string> piecesOf(const std::string& text, std::size_t count) {
  std::vector<std::string> pieces;
  // Rounds up, so 10 bytes in 4 pieces gives a size of 3 and pieces of 3, 3, 3 and 1. `count` must
  // not be zero. An empty text gives no pieces, and textBlock then writes no delta.
  const auto size = std::max<std::size_t>(1, (text.size() + count - 1) / count);
  for (std::size_t start = 0; start < text.size();) {
    // A cut inside a character moves past its continuation bytes; half a character would make the
    // JSON dump throw on invalid UTF-8.
    auto end = std::min(text.size(), start + size);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  return pieces;
}

std::string messageStart() {
  return sseEvent(
      "message_start",
      Json{{"type", "message_start"},
           {"message", Json{{"id", "msg_bench"},
                            {"type", "message"},
                            {"role", "assistant"},
                            {"model", "claude-bench"},
                            {"content", Json::array()},
                            {"usage", Json{{"input_tokens", 100}, {"output_tokens", 1}}}}}});
}

std::string textBlock(std::size_t index, const std::string& text, std::size_t deltas) {
  std::string body = sseEvent("content_block_start",
                              Json{{"type", "content_block_start"},
                                   {"index", index},
                                   {"content_block", Json{{"type", "text"}, {"text", ""}}}});
  for (const auto& piece : piecesOf(text, deltas)) {
    body += sseEvent("content_block_delta",
                     Json{{"type", "content_block_delta"},
                          {"index", index},
                          {"delta", Json{{"type", "text_delta"}, {"text", piece}}}});
  }
  return body +
         sseEvent("content_block_stop", Json{{"type", "content_block_stop"}, {"index", index}});
}

std::string messageEnd(const std::string& stopReason) {
  return sseEvent("message_delta", Json{{"type", "message_delta"},
                                        {"delta", Json{{"stop_reason", stopReason}}},
                                        {"usage", Json{{"output_tokens", 20}}}}) +
         sseEvent("message_stop", Json{{"type", "message_stop"}});
}

}  // namespace brivel::bench
