/*
 * Keeps a message in parts behind one shared constant Data: finished blocks, an optional growing
 * block, and the remaining fields with empty content. The constructors bring their input to that
 * shape, and the accessors read the parts directly. Only agentMessage(), which message() goes
 * through, joins them into a whole message, and copies of a snapshot share the result because they
 * share the Data.
 */
#include "agent/ai/assistant_message_snapshot.hpp"

#include <mutex>
#include <utility>

#include "agent/messages/agent_message.hpp"

namespace brivel::agent {

struct AssistantMessageSnapshot::Data {
  Data(std::shared_ptr<const BlockList> blocksIn, std::optional<OpenBlock> openIn,
       std::shared_ptr<const AssistantMessage> fieldsIn)
      : blocks(std::move(blocksIn)), open(std::move(openIn)), fields(std::move(fieldsIn)) {}

  std::shared_ptr<const BlockList> blocks;
  std::optional<OpenBlock> open;
  // Shared between the snapshots of one builder while none of its fields change; never null,
  // its content always empty.
  std::shared_ptr<const AssistantMessage> fields;

  mutable std::once_flag builtOnce;
  // On the heap, made only when asked for: most snapshots are never built whole, and a small
  // Data keeps taking a snapshot on the allocator's fast path.
  mutable std::unique_ptr<const AgentMessage> whole;

  [[nodiscard]] std::size_t closedCount() const noexcept { return blocks ? blocks->size() : 0; }

  void build() const {
    // If building throws, call_once leaves the flag unset and whole still null, so the next caller
    // tries again.
    std::call_once(builtOnce, [this] {
      auto message = *fields;
      message.content.reserve(closedCount() + (open ? 1 : 0));
      if (blocks) {
        // Copied, not moved: other snapshots may hold the same block.
        for (const auto& block : *blocks) message.content.push_back(*block);
      }
      // The open block goes last, so positions here agree with textAt and contentCount.
      if (open) message.content.push_back(open->toBlock());
      whole = std::make_unique<const AgentMessage>(AgentMessage::assistant(std::move(message)));
    });
  }
};

AssistantContentBlock AssistantMessageSnapshot::OpenBlock::toBlock() const {
  switch (kind) {
    case Kind::text:
      return AssistantContentBlock::text(std::string(text.view()), signature);
    case Kind::reasoning:
      return AssistantContentBlock::reasoning(std::string(text.view()), signature, redacted);
  }
  return AssistantContentBlock::text(std::string(text.view()), signature);
}

AssistantMessageSnapshot::AssistantMessageSnapshot(AssistantMessage message) {
  auto blocks = std::make_shared<BlockList>();
  blocks->reserve(message.content.size());
  for (auto& block : message.content) {
    blocks->push_back(std::make_shared<const AssistantContentBlock>(std::move(block)));
  }
  // The loop leaves moved-from blocks behind; clearing them keeps the content of the shared fields
  // empty.
  message.content.clear();
  data_ = std::make_shared<const Data>(std::move(blocks), std::nullopt,
                                       std::make_shared<const AssistantMessage>(std::move(message)));
}

AssistantMessageSnapshot::AssistantMessageSnapshot(std::shared_ptr<const BlockList> blocks,
                                                   std::optional<OpenBlock> open,
                                                   AssistantMessage fields) {
  fields.content.clear();
  data_ = std::make_shared<const Data>(std::move(blocks), std::move(open),
                                       std::make_shared<const AssistantMessage>(std::move(fields)));
}

AssistantMessageSnapshot::AssistantMessageSnapshot(std::shared_ptr<const BlockList> blocks,
                                                   std::optional<OpenBlock> open,
                                                   std::shared_ptr<const AssistantMessage> fields) {
  // A null pointer becomes default fields, since the accessors dereference fields without a check.
  // Fields that already have empty content are shared as they are.
  if (!fields || !fields->content.empty()) {
    // Keeps the empty-content promise of fields() even for a careless caller.
    auto copy = fields ? *fields : AssistantMessage();
    copy.content.clear();
    fields = std::make_shared<const AssistantMessage>(std::move(copy));
  }
  data_ = std::make_shared<const Data>(std::move(blocks), std::move(open), std::move(fields));
}

const AssistantMessage& AssistantMessageSnapshot::message() const {
  // The unchecked dereference relies on build() making whole through AgentMessage::assistant and
  // nothing else.
  return *agentMessage().getIf<AssistantMessage>();
}

const AgentMessage& AssistantMessageSnapshot::agentMessage() const {
  data_->build();
  return *data_->whole;
}

const AssistantMessage& AssistantMessageSnapshot::fields() const noexcept { return *data_->fields; }

std::size_t AssistantMessageSnapshot::contentCount() const noexcept {
  return data_->closedCount() + (data_->open ? 1 : 0);
}

std::string_view AssistantMessageSnapshot::textAt(std::size_t index) const {
  const auto closed = data_->closedCount();
  // With two finished blocks and an open one, index 2 is the open block and index 3 gives an empty
  // view. The view points into memory held by this snapshot's Data, so it must not outlive the
  // last copy.
  if (index == closed && data_->open) return data_->open->text.view();
  if (index >= closed) return {};
  const auto& block = *(*data_->blocks)[index];
  if (const auto* text = block.getIf<AssistantContentBlock::Text>()) return text->text;
  if (const auto* reasoning = block.getIf<AssistantContentBlock::Reasoning>()) {
    return reasoning->text;
  }
  return {};
}

const AssistantContentBlock* AssistantMessageSnapshot::finishedBlockAt(
    std::size_t index) const noexcept {
  // The open block's index equals closedCount(), so this one test covers it, positions past the
  // end and a null block list.
  if (index >= data_->closedCount()) return nullptr;
  return (*data_->blocks)[index].get();
}

AssistantMessageSnapshot AssistantMessageSnapshot::withTurnId(const std::string& turnId) const {
  TurnIdStamp stamp;
  return withTurnId(turnId, stamp);
}

AssistantMessageSnapshot AssistantMessageSnapshot::withTurnId(const std::string& turnId,
                                                              TurnIdStamp& stamp) const {
  // The copy shares this Data, including a whole message already built, and the stamp stays as it
  // was.
  if (data_->fields->turnId == turnId) return *this;
  // Compares pointers, not contents. The stamp owns its source, so that address cannot be reused
  // by other fields while the stamp exists. The id is checked too, because one stamp may be passed
  // with different ids.
  if (stamp.source != data_->fields || !stamp.stamped || stamp.stamped->turnId != turnId) {
    auto fields = *data_->fields;
    fields.turnId = turnId;
    stamp = {data_->fields, std::make_shared<const AssistantMessage>(std::move(fields))};
  }
  // The stamped fields were copied from fields with empty content, so Data is made directly. It
  // starts unbuilt, because a whole message built earlier carries the old id.
  return AssistantMessageSnapshot(std::make_shared<const Data>(data_->blocks, data_->open, stamp.stamped));
}

}  // namespace brivel::agent
