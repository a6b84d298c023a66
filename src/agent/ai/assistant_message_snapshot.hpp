#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/ai/growing_text.hpp"
#include "agent/messages/assistant_content_block.hpp"
#include "agent/messages/assistant_message.hpp"

namespace brivel::agent {

class AgentMessage;

/// An assistant message as far as it has arrived, shared rather than copied: a streamed reply
/// hands one to every event, so taking and passing one must not cost the size of the reply.
///
/// It holds the finished blocks as shared immutable values, the block still growing (always
/// the last) as a GrowingText, and the other fields as one shared immutable value, so taking
/// one costs a single allocation however long the identifiers are. The whole AssistantMessage is
/// built only when someone asks for it, once per snapshot. Immutable after construction;
/// copies are cheap and any thread may read them.
class AssistantMessageSnapshot {
 public:
  using BlockList = std::vector<std::shared_ptr<const AssistantContentBlock>>;

  /// The last block while its text or reasoning is still arriving.
  struct OpenBlock {
    enum class Kind { text, reasoning };
    Kind kind = Kind::text;
    GrowingText text;
    std::optional<std::string> signature;
    /// Reasoning only.
    bool redacted = false;

    [[nodiscard]] AssistantContentBlock toBlock() const;
  };

  /// A message made whole elsewhere (a provider or a test); its blocks are moved, not copied.
  AssistantMessageSnapshot(AssistantMessage message);  // NOLINT(google-explicit-constructor)
  /// `fields` gives every field but `content`, whose blocks are `blocks` followed by `open`.
  AssistantMessageSnapshot(std::shared_ptr<const BlockList> blocks, std::optional<OpenBlock> open,
                           AssistantMessage fields);
  /// As above with `fields` shared, not copied; its `content` must be empty (it is ignored).
  AssistantMessageSnapshot(std::shared_ptr<const BlockList> blocks, std::optional<OpenBlock> open,
                           std::shared_ptr<const AssistantMessage> fields);

  /// The whole message. Built on the first call, from any thread; later calls give the same
  /// object, which lives as long as some copy of this snapshot.
  [[nodiscard]] const AssistantMessage& message() const;
  /// The same message as an AgentMessage, built together with message().
  [[nodiscard]] const AgentMessage& agentMessage() const;
  /// A copy of the whole message, so `AssistantMessage m = builder.snapshot();` reads naturally.
  operator AssistantMessage() const { return message(); }  // NOLINT(google-explicit-constructor)

  /// Every field but `content` (which is empty here), without building the whole message.
  [[nodiscard]] const AssistantMessage& fields() const noexcept;
  [[nodiscard]] std::size_t contentCount() const noexcept;
  /// The text of the text or reasoning block at `index`; empty for a tool call. Cheap.
  [[nodiscard]] std::string_view textAt(std::size_t index) const;
  /// The block at `index` when it is finished, else null (past the end, or the block still
  /// growing). Tool-call blocks are always finished. Cheap: nothing is copied.
  [[nodiscard]] const AssistantContentBlock* finishedBlockAt(std::size_t index) const noexcept;

  /// The same message with `turnId` set, sharing every block with this one.
  [[nodiscard]] AssistantMessageSnapshot withTurnId(const std::string& turnId) const;

  /// What withTurnId made last, kept by a caller that stamps every snapshot of one reply: they
  /// share their fields until the provider changes one, so they can share the stamped fields.
  struct TurnIdStamp {
    std::shared_ptr<const AssistantMessage> source;
    std::shared_ptr<const AssistantMessage> stamped;
  };
  /// As withTurnId(turnId), reusing `stamp` when it was made from this snapshot's fields and
  /// replacing it otherwise.
  [[nodiscard]] AssistantMessageSnapshot withTurnId(const std::string& turnId,
                                                    TurnIdStamp& stamp) const;

 private:
  struct Data;
  explicit AssistantMessageSnapshot(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

  std::shared_ptr<const Data> data_;
};

}  // namespace brivel::agent
