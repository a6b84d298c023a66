#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/provider/anthropic/anthropic_message.hpp"
#include "agent/provider/anthropic/anthropic_messages_request.hpp"
#include "agent/provider/anthropic/anthropic_tool.hpp"

namespace brivel::agent {

/// Writes request bodies, keeping the JSON text of each message it has written so that the
/// next request of a growing conversation writes only its new or changed messages. The body
/// is byte for byte what encoding the whole request at once gives.
///
/// A message is reused only when it matches the one written before byte for byte in every
/// field, the cache mark included, so a block that stops being the breakpoint is written
/// afresh. The least
/// recently used messages are dropped once the kept text passes `byteBudget`. The system
/// prompt and the tool definitions, the same in every request of a session and together often
/// larger than its messages, are kept the same way: the text of the last few of each written.
/// The provider owns one and shares it among its calls: every member may be called from any
/// thread.
class AnthropicRequestEncoder {
 public:
  static constexpr std::size_t kDefaultByteBudget = std::size_t{64} << 20U;

  explicit AnthropicRequestEncoder(std::size_t byteBudget = kDefaultByteBudget);

  /// Throws what encoding the request throws (a non-finite number).
  [[nodiscard]] std::string encode(const AnthropicMessagesRequest& request);

 private:
  struct Entry {
    std::size_t hash = 0;
    AnthropicMessage message;
    std::string text;
  };
  using Entries = std::list<Entry>;
  template <class Value>
  struct KeptText {
    Value value;
    std::string text;
  };
  // Sessions of different prompts and tool sets (a sub-agent's, another window's) share the
  // provider.
  static constexpr std::size_t kKeptPerMember = 4;

  void appendMessage(const AnthropicMessage& message, std::string& body);
  /// Appends the text of `value`, kept in `kept` (most recently used first) when it was
  /// written alike before.
  template <class Value>
  void appendKeptText(std::list<KeptText<Value>>& kept, const Value& value, std::string& body);
  [[nodiscard]] bool appendKept(std::size_t hash, const AnthropicMessage& message,
                                std::string& body);
  void keep(std::size_t hash, const AnthropicMessage& message, const std::string& text);

  std::size_t byteBudget_;
  std::mutex mutex_;
  // Most recently used first.
  Entries entries_;
  std::unordered_multimap<std::size_t, Entries::iterator> byHash_;
  std::size_t keptBytes_ = 0;
  // Most recently used first; at most kKeptPerMember each.
  std::list<KeptText<std::string>> keptSystems_;
  std::list<KeptText<std::vector<AnthropicTool>>> keptTools_;
};

}  // namespace brivel::agent
