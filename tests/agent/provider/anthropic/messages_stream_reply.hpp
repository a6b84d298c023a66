#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "agent/provider/anthropic/anthropic_test_support.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent::anthropic_test {

inline std::string sseEvent(const std::string& type, const Json& data) {
  return "event: " + type + "\ndata: " + platform::dumpJson(data) + "\n\n";
}

/// One tool call of a canned Messages reply.
struct ToolUse {
  std::string name;
  Json input;
};

// A Messages stream of a text and then the tool calls, in order.
inline CannedReply messagesToolReply(const std::string& text, const std::vector<ToolUse>& calls) {
  std::string body = sseEvent(
      "message_start",
      Json{{"type", "message_start"},
           {"message", Json{{"id", "msg"},
                            {"type", "message"},
                            {"role", "assistant"},
                            {"model", "claude-test-1"},
                            {"content", Json::array()},
                            {"usage", Json{{"input_tokens", 10}, {"output_tokens", 1}}}}}});
  body += sseEvent("content_block_start",
                   Json{{"type", "content_block_start"},
                        {"index", 0},
                        {"content_block", Json{{"type", "text"}, {"text", ""}}}});
  body += sseEvent("content_block_delta",
                   Json{{"type", "content_block_delta"},
                        {"index", 0},
                        {"delta", Json{{"type", "text_delta"}, {"text", text}}}});
  body += sseEvent("content_block_stop", Json{{"type", "content_block_stop"}, {"index", 0}});
  for (std::size_t call = 0; call < calls.size(); ++call) {
    const auto index = static_cast<int>(call + 1);
    body += sseEvent("content_block_start",
                     Json{{"type", "content_block_start"},
                          {"index", index},
                          {"content_block", Json{{"type", "tool_use"},
                                                 {"id", "toolu_" + std::to_string(index)},
                                                 {"name", calls[call].name},
                                                 {"input", Json::object()}}}});
    body +=
        sseEvent("content_block_delta",
                 Json{{"type", "content_block_delta"},
                      {"index", index},
                      {"delta", Json{{"type", "input_json_delta"},
                                     {"partial_json", platform::dumpJson(calls[call].input)}}}});
    body += sseEvent("content_block_stop", Json{{"type", "content_block_stop"}, {"index", index}});
  }
  body += sseEvent("message_delta",
                   Json{{"type", "message_delta"},
                        {"delta", Json{{"stop_reason", calls.empty() ? "end_turn" : "tool_use"}}},
                        {"usage", Json{{"output_tokens", 5}}}});
  body += sseEvent("message_stop", Json{{"type", "message_stop"}});
  return CannedReply{.body = body};
}

// A Messages stream of a text and then one bash call per command.
inline CannedReply messagesReply(const std::string& text,
                                 const std::vector<std::string>& commands = {}) {
  std::vector<ToolUse> calls;
  for (const auto& command : commands) calls.push_back({"bash", Json{{"command", command}}});
  return messagesToolReply(text, calls);
}

}  // namespace brivel::agent::anthropic_test
