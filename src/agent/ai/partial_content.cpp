/*
 * Holds a reply's blocks as a list of finished ones plus at most one growing block, whose position
 * is just past the list. A fragment extends the growing block, reopens the last finished one or
 * opens a new one, while adding a finished block closes the growing one first. In-place changes to
 * the list go through mutableClosed, which decides whether to copy it; assignment and clear let go
 * of the old list instead.
 */
#include "agent/ai/partial_content.hpp"

#include <cassert>
#include <stdexcept>
#include <utility>

namespace brivel::agent {
namespace {

using OpenBlock = AssistantMessageSnapshot::OpenBlock;

// Gives the growing form of a finished block, or nothing when the block is not of the asked kind.
// Text has no redacted flag, so it gets false.
std::optional<OpenBlock> reopen(const AssistantContentBlock& block, OpenBlock::Kind kind) {
  if (kind == OpenBlock::Kind::text) {
    if (const auto* text = block.getIf<AssistantContentBlock::Text>()) {
      return OpenBlock{kind, GrowingText(text->text), text->signature, false};
    }
    return std::nullopt;
  }
  if (const auto* reasoning = block.getIf<AssistantContentBlock::Reasoning>()) {
    return OpenBlock{kind, GrowingText(reasoning->text), reasoning->signature,
                     reasoning->redacted};
  }
  return std::nullopt;
}

}  // namespace

PartialContent::PartialContent(const std::vector<AssistantContentBlock>& blocks) {
  *this = blocks;
}

PartialContent& PartialContent::operator=(const std::vector<AssistantContentBlock>& blocks) {
  auto fresh = std::make_shared<AssistantMessageSnapshot::BlockList>();
  fresh->reserve(blocks.size());
  for (const auto& block : blocks) fresh->push_back(std::make_shared<const AssistantContentBlock>(block));
  // A new list takes the old one's place, so snapshots that hold the old list are unaffected and
  // nothing has to be copied from it.
  closed_ = std::move(fresh);
  isClosedHandedOut_ = false;
  open_.reset();
  openView_.reset();
  return *this;
}

const AssistantContentBlock& PartialContent::at(std::size_t index) const {
  const auto closedCount = closed_ ? closed_->size() : 0;
  if (index < closedCount) return *(*closed_)[index];
  // With two finished blocks and a growing one, index 2 is the growing block and 3 throws; with no
  // growing block, 2 throws already.
  if (index != closedCount || !open_) throw std::out_of_range("PartialContent::at");
  if (!openView_) openView_ = open_->toBlock();
  return *openView_;
}

std::vector<AssistantContentBlock> PartialContent::toVector() const {
  std::vector<AssistantContentBlock> blocks;
  blocks.reserve(count());
  if (closed_) {
    for (const auto& block : *closed_) blocks.push_back(*block);
  }
  if (open_) blocks.push_back(open_->toBlock());
  return blocks;
}

AssistantMessageSnapshot::BlockList& PartialContent::mutableClosed() {
  if (!closed_) {
    closed_ = std::make_shared<AssistantMessageSnapshot::BlockList>();
  } else if (isClosedHandedOut_ || closed_.use_count() > 1) {
    // A snapshot shares the list, or may: copy the pointers, never the blocks.
    closed_ = std::make_shared<AssistantMessageSnapshot::BlockList>(*closed_);
  }
  // Whether new, copied or never shared, the list now belongs to this object alone until
  // sharedBlocks hands it out again.
  isClosedHandedOut_ = false;
  return *closed_;
}

void PartialContent::closeOpen() {
  if (!open_) return;
  auto block = open_->toBlock();
  open_.reset();
  openView_.reset();
  mutableClosed().push_back(std::make_shared<const AssistantContentBlock>(std::move(block)));
}

void PartialContent::push_back(AssistantContentBlock block) {
  closeOpen();
  mutableClosed().push_back(std::make_shared<const AssistantContentBlock>(std::move(block)));
}

void PartialContent::replace(std::size_t index, AssistantContentBlock block) {
  assert(index < count() && "replace needs an existing position");
  // Replacing the growing block ends it: with two finished blocks and index 2, the new block
  // becomes the third finished one, at the same position.
  if (open_ && index == count() - 1) {
    open_.reset();
    openView_.reset();
    mutableClosed().push_back(std::make_shared<const AssistantContentBlock>(std::move(block)));
    return;
  }
  mutableClosed()[index] = std::make_shared<const AssistantContentBlock>(std::move(block));
}

void PartialContent::clear() {
  closed_.reset();
  isClosedHandedOut_ = false;
  open_.reset();
  openView_.reset();
}

std::size_t PartialContent::appendText(std::string_view fragment) {
  return appendOpen(OpenBlock::Kind::text, fragment);
}

std::size_t PartialContent::appendReasoning(std::string_view fragment) {
  return appendOpen(OpenBlock::Kind::reasoning, fragment);
}

std::size_t PartialContent::appendOpen(OpenBlock::Kind kind, std::string_view fragment) {
  openView_.reset();
  if (open_ && open_->kind == kind) {
    open_->text.append(fragment);
    return count() - 1;
  }
  // A finished last block of the same kind grows again: it moves back into a GrowingText,
  // copied once.
  if (!open_ && closed_ && !closed_->empty()) {
    if (auto reopened = reopen(*closed_->back(), kind)) {
      // Popped only after `reopened` has copied the block, which may be freed here. The count
      // stays the same: one finished block fewer, one growing block more.
      mutableClosed().pop_back();
      open_ = std::move(reopened);
      open_->text.append(fragment);
      return count() - 1;
    }
  }
  // A change of kind ends up here: growing text at 0 followed by a reasoning fragment closes the
  // text at 0 and opens reasoning at 1.
  closeOpen();
  open_ = OpenBlock{kind, GrowingText(fragment), std::nullopt, false};
  return count() - 1;
}

std::shared_ptr<const AssistantMessageSnapshot::BlockList> PartialContent::sharedBlocks() const {
  // With no list the result is null, and there is nothing for a later change to protect.
  isClosedHandedOut_ = closed_ != nullptr;
  return closed_;
}

}  // namespace brivel::agent
