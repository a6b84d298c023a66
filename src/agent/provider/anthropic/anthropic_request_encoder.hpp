#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/ai/tool.hpp"
#include "agent/messages/llm_message.hpp"
#include "agent/provider/anthropic/anthropic_message.hpp"
#include "agent/provider/anthropic/anthropic_messages_request.hpp"
#include "agent/provider/anthropic/anthropic_tool.hpp"
#include "agent/provider/anthropic/anthropic_written_tools.hpp"
#include "agent/provider/anthropic/cache_control.hpp"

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
  /// The body of `request` with the messages buildMessages makes of `conversation` (every
  /// unanswered tool call answered as interrupted, then grouped by groupAnthropicMessages),
  /// the cache breakpoint marked with `cacheControl` when present, and the definitions of
  /// `tools` (when not null) written in place of the request's own, which are then left empty;
  /// `request` holds no messages of its own. Byte for byte what encode gives for the request
  /// with those messages and tools.
  ///
  /// The text of each message group is also kept by the identity of the records it was made
  /// from: records are immutable and shared, so a group whose records are the very ones of
  /// an earlier request is written again without being built or compared, and a step of a
  /// growing conversation builds only its new messages.
  [[nodiscard]] std::string encode(const AnthropicMessagesRequest& request,
                                   const AnthropicWrittenTools* tools,
                                   const std::vector<LLMMessage>& conversation,
                                   const std::optional<CacheControl>& cacheControl);
  /// The written form of the list `tools` (not null): the one kept for this very list, else
  /// one kept from an earlier request whose definitions are written alike, else written now
  /// and kept. A run hands the same list to each of its requests, so after its first request
  /// the form is found without comparing a schema.
  [[nodiscard]] std::shared_ptr<const AnthropicWrittenTools> writtenTools(
      const std::shared_ptr<const std::vector<Tool>>& tools);

 private:
  struct Entry {
    std::size_t hash = 0;
    AnthropicMessage message;
    std::string text;
  };
  using Entries = std::list<Entry>;
  // One message group of a conversation written before: the records [start, end) of it.
  struct WrittenGroup {
    std::size_t start = 0;
    std::size_t end = 0;
    AnthropicMessageRole role = AnthropicMessageRole::user;
    // Unmarked; absent when nothing of the group can be sent.
    std::optional<std::string> text;
  };
  struct WrittenConversation {
    // Held, so that no record's address can be reused by another while it is a key here.
    std::vector<LLMMessage> records;
    std::vector<WrittenGroup> groups;
  };
  struct KeptSystem {
    std::string prompt;
    std::string text;
  };
  struct KeptTools {
    // The last list it was found for, held so that no other list can take its address while
    // it is known by it; null while written and found only for a request's own definitions.
    std::shared_ptr<const std::vector<Tool>> list;
    std::shared_ptr<const AnthropicWrittenTools> written;
  };
  // Sessions of different prompts and tool sets (a sub-agent's, another window's) share the
  // provider.
  static constexpr std::size_t kKeptPerMember = 4;
  // A session's conversation and a sub-agent's at once; a kept conversation holds its records,
  // so an old one of an ended run is not kept long.
  static constexpr std::size_t kKeptConversations = 2;

  void appendMessage(const AnthropicMessage& message, std::string& body);
  /// Writes the body around `writeMessages(body, toolsBytes)`, which appends the "messages"
  /// array's elements, the tools' text of `toolsBytes` bytes still to follow; the tools are
  /// those of `tools` when not null, else the request's own.
  template <class WriteMessages>
  [[nodiscard]] std::string encodeAround(const AnthropicMessagesRequest& request,
                                         const AnthropicWrittenTools* tools,
                                         const WriteMessages& writeMessages);
  /// The most recently written kept conversation that starts with the very record
  /// `conversation` starts with, taken out of the kept ones; empty when none does.
  [[nodiscard]] WrittenConversation takeWritten(const std::vector<LLMMessage>& conversation);
  /// The messages the group [start, end) of `conversation` makes: one at most, none when
  /// nothing of it can be sent.
  [[nodiscard]] static std::vector<AnthropicMessage> groupMessages(
      const std::vector<LLMMessage>& conversation, std::size_t start, std::size_t end);
  /// The text of a group's `messages`, kept for later requests; absent when there are none.
  [[nodiscard]] std::optional<std::string> unmarkedText(
      const std::vector<AnthropicMessage>& messages);
  /// The text of a group's non-empty `messages` as the cache breakpoint, marked with
  /// `cacheControl`.
  [[nodiscard]] static std::string markedTextOf(std::vector<AnthropicMessage> messages,
                                                const CacheControl& cacheControl);
  /// Appends the text of the system prompt `prompt`, kept when it was written before.
  void appendKeptSystem(const std::string& prompt, std::string& body);
  /// The kept written form known by `list`, the list `tools` are the definitions of (null
  /// for a request's own), else one of definitions written alike with `tools` (most recently
  /// used first), known by `list` from then on, else a new one, kept.
  template <class Definition>
  [[nodiscard]] std::shared_ptr<const AnthropicWrittenTools> keptTools(
      const std::vector<Definition>& tools, const std::shared_ptr<const std::vector<Tool>>& list);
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
  std::list<KeptSystem> keptSystems_;
  std::list<KeptTools> keptTools_;
  // Most recently written first; at most kKeptConversations.
  std::list<WrittenConversation> conversations_;
};

}  // namespace brivel::agent
