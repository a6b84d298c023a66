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
/// recently used messages are dropped once the kept text passes `byteBudget`. The tool
/// definitions, the same in every request of a session and often larger than its messages,
/// are kept the same way: the text of the last few tool lists written. The provider owns one
/// and shares it among its calls: every member may be called from any thread.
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
  struct KeptTools {
    std::vector<AnthropicTool> tools;
    std::string text;
  };
  // Sessions of different tool sets (a sub-agent's, another window's) share the provider.
  static constexpr std::size_t kKeptToolLists = 4;

  void appendMessage(const AnthropicMessage& message, std::string& body);
  void appendTools(const std::vector<AnthropicTool>& tools, std::string& body);
  [[nodiscard]] bool appendKept(std::size_t hash, const AnthropicMessage& message,
                                std::string& body);
  void keep(std::size_t hash, const AnthropicMessage& message, const std::string& text);

  std::size_t byteBudget_;
  std::mutex mutex_;
  // Most recently used first.
  Entries entries_;
  std::unordered_multimap<std::size_t, Entries::iterator> byHash_;
  std::size_t keptBytes_ = 0;
  // Most recently used first; at most kKeptToolLists.
  std::list<KeptTools> keptTools_;
};

}  // namespace brivel::agent
