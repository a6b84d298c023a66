#include "agent/session/session_manager.hpp"

#include <algorithm>
#include <utility>

#include "agent/session/agent_history_store.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/session_context_builder.hpp"
#include "agent/session/session_manager_error.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

constexpr int kShortIdAttempts = 100;
constexpr std::size_t kShortIdLength = 8;
static_assert(kShortIdLength <= 8, "a short id is cut from a UUID's first group of digits");
// Room for the entries a session adds after it is opened: reserved at exactly the loaded count,
// the first append would move every id and rehash every entry of a long session, a pause of
// milliseconds on the first step.
constexpr std::size_t kAppendedEntriesRoom = 1024;
// Replies read at a time while looking for the first assistant's, which is nearly always the
// second entry of a branch.
constexpr std::size_t kEarlyRepliesPerRead = 8;

// The UUID's 32 lower-case hexadecimal digits.
std::string uuidDigits() {
  auto text = platform::newUuidV4();
  std::erase(text, '-');
  return text;
}

}  // namespace

SessionManager::SessionManager(std::shared_ptr<AgentHistoryStore> history,
                               SessionMetadata metadataIn)
    : metadata(std::move(metadataIn)), history_(std::move(history)) {
  auto outlines = history_->loadOutlines();
  byId_.reserve(outlines.size() + kAppendedEntriesRoom);
  orderedIds_.reserve(outlines.size() + kAppendedEntriesRoom);
  // Labels and the name belong to the whole session, so their entries are read now; so is an
  // entry the store filed under no known kind, whose kind only its line tells.
  std::vector<std::string> toRead;
  for (std::size_t place = 0; place < outlines.size(); ++place) {
    auto& node =
        applyOutline(outlines.id(place), outlines.parentId(place), outlines.kind(place));
    const auto kind = node.second.kind;
    if (kind == SessionEntry::kindOf<LabelEntry>() ||
        kind == SessionEntry::kindOf<SessionInfoEntry>() || kind == kUnknownKind) {
      toRead.push_back(node.first);
    }
  }
  outlines = {};
  if (!toRead.empty()) {
    for (auto& entry : history_->loadEntriesWithIds(toRead)) applyCached(std::move(entry));
  }
  // Kept as the store reports it, even when it names no held entry: the tip then has no branch.
  leafId_ = history_->currentLeaf();
}

std::optional<std::string> SessionManager::getLeafId() {
  Lock lock(mutex_);
  return leafId_;
}

std::optional<SessionEntry> SessionManager::getEntry(const std::string& id) {
  Lock lock(mutex_);
  const auto found = byId_.find(id);
  if (found == byId_.end()) return std::nullopt;
  if (found->second.entry) return *found->second.entry;
  return history_->loadEntry(id);
}

std::vector<SessionEntry> SessionManager::getEntries() {
  Lock lock(mutex_);
  std::vector<HeldNode*> nodes;
  nodes.reserve(orderedIds_.size());
  for (const auto* id : orderedIds_) nodes.push_back(&*byId_.find(*id));
  return entriesOf(nodes);
}

std::vector<SessionEntry> SessionManager::getBranch(const std::optional<std::string>& from) {
  Lock lock(mutex_);
  return entriesOf(branchLocked(from ? from : leafId_));
}

std::vector<std::string> SessionManager::damagedEntries() {
  // The store guards itself, and history_ never changes.
  return history_->damagedEntries();
}

std::vector<SessionEntry> SessionManager::getBranchMessagesAfter(
    const std::function<bool(const std::string&)>& isKnown) {
  Lock lock(mutex_);
  const auto branch = branchLocked(leafId_);
  auto start = branch.size();
  while (start > 0 && !isKnown(branch[start - 1]->first)) --start;
  std::vector<HeldNode*> messages;
  for (auto index = start; index < branch.size(); ++index) {
    if (branch[index]->second.kind == SessionEntry::kindOf<MessageEntry>()) {
      messages.push_back(branch[index]);
    }
  }
  // They are the newest messages of the context, which the next rebuild holds anyway.
  holdEntries(messages);
  std::vector<SessionEntry> after;
  after.reserve(messages.size());
  for (const auto* node : messages) {
    if (node->second.entry->getIf<MessageEntry>() != nullptr) after.push_back(*node->second.entry);
  }
  return after;
}

std::vector<SessionManager::HeldNode*> SessionManager::branchLocked(
    const std::optional<std::string>& from) {
  if (tipBranch_ && tipBranch_->leafId == from) return tipBranch_->nodes;
  std::vector<HeldNode*> branch;
  if (!from) return branch;
  auto current = byId_.find(*from);
  // A damaged history can hold parent links that loop; without a bound the walk would never
  // end. A walk longer than the entries held must have come round again, and the entry it
  // stands on then lies on the loop. Counting, rather than recording every entry visited,
  // keeps this walk (taken on every turn) cheap on a long session.
  while (current != byId_.end()) {
    if (branch.size() == byId_.size()) throw AgentHistoryStoreError::cycle(current->first);
    branch.push_back(&*current);
    const auto& parentId = current->second.parentId;
    if (!parentId) break;
    current = byId_.find(*parentId);
  }
  std::reverse(branch.begin(), branch.end());
  if (from == leafId_) tipBranch_ = TipBranch{from, branch};
  return branch;
}

void SessionManager::extendTipBranch(HeldNode& node) {
  const auto& parentId = node.second.parentId;
  if (!parentId) {
    tipBranch_ = TipBranch{node.first, {&node}};
  } else if (tipBranch_ && tipBranch_->leafId == parentId) {
    tipBranch_->nodes.push_back(&node);
    tipBranch_->leafId = node.first;
  } else {
    tipBranch_.reset();
  }
}

void SessionManager::holdEntries(const std::vector<HeldNode*>& nodes) {
  std::vector<std::string> ids;
  std::vector<HeldNode*> missing;
  for (auto* node : nodes) {
    if (node->second.entry) continue;
    ids.push_back(node->first);
    missing.push_back(node);
  }
  if (ids.empty()) return;
  auto entries = history_->loadEntriesWithIds(ids);
  for (std::size_t index = 0; index < missing.size(); ++index) {
    auto& held = missing[index]->second;
    held.kind = entries[index].kind();
    held.entry = std::make_unique<const SessionEntry>(std::move(entries[index]));
  }
}

std::vector<SessionEntry> SessionManager::entriesOf(const std::vector<HeldNode*>& nodes) {
  std::vector<std::string> ids;
  for (const auto* node : nodes) {
    if (!node->second.entry) ids.push_back(node->first);
  }
  auto read = ids.empty() ? std::vector<SessionEntry>() : history_->loadEntriesWithIds(ids);
  std::vector<SessionEntry> entries;
  entries.reserve(nodes.size());
  auto next = read.begin();
  for (const auto* node : nodes) {
    if (node->second.entry) {
      entries.push_back(*node->second.entry);
    } else {
      entries.push_back(std::move(*next++));
    }
  }
  return entries;
}

SessionContext SessionManager::contextOf(const std::vector<HeldNode*>& branch) {
  // The rebuild looks at the model and reasoning changes, at replies only until the model is
  // known, and at the message-bearing entries from the last compaction on (with the kept ones
  // before it): only those are read, so that a long branch of other entries costs nothing.
  const auto isKind = [](const HeldNode* node, std::size_t kind) {
    return node->second.kind == kind || node->second.kind == kUnknownKind;
  };
  std::optional<std::size_t> compactionIndex;
  for (std::size_t index = 0; index < branch.size(); ++index) {
    if (isKind(branch[index], SessionEntry::kindOf<CompactionEntry>())) compactionIndex = index;
  }
  std::vector<HeldNode*> inContext;
  if (compactionIndex) {
    holdEntries({branch[*compactionIndex]});
    inContext.push_back(branch[*compactionIndex]);
    const auto* compaction = branch[*compactionIndex]->second.entry->getIf<CompactionEntry>();
    for (std::size_t index = 0; compaction != nullptr && index < *compactionIndex; ++index) {
      if (branch[index]->first != compaction->firstKeptEntryId) continue;
      inContext.insert(inContext.end(), branch.begin() + static_cast<std::ptrdiff_t>(index),
                       branch.begin() + static_cast<std::ptrdiff_t>(*compactionIndex));
      break;
    }
    inContext.insert(inContext.end(),
                     branch.begin() + static_cast<std::ptrdiff_t>(*compactionIndex + 1),
                     branch.end());
  } else {
    inContext = branch;
  }
  std::erase_if(inContext, [&isKind](const HeldNode* node) {
    return !(isKind(node, SessionEntry::kindOf<MessageEntry>()) ||
             isKind(node, SessionEntry::kindOf<CompactionEntry>()) ||
             isKind(node, SessionEntry::kindOf<BranchSummaryEntry>()) ||
             isKind(node, SessionEntry::kindOf<ContextEntry>()) ||
             isKind(node, SessionEntry::kindOf<CustomMessageEntry>()));
  });
  std::vector<HeldNode*> settings;
  for (auto* node : branch) {
    if (isKind(node, SessionEntry::kindOf<ModelChangeEntry>()) ||
        isKind(node, SessionEntry::kindOf<ReasoningLevelChangeEntry>())) {
      settings.push_back(node);
    }
  }
  holdEntries(inContext);
  holdEntries(settings);
  // Before the first model change the first reply names the model: read the replies before
  // it a few at a time, until one is an assistant's.
  std::vector<HeldNode*> early;
  for (auto* node : branch) {
    if (isKind(node, SessionEntry::kindOf<ModelChangeEntry>())) break;
    if (isKind(node, SessionEntry::kindOf<MessageEntry>())) early.push_back(node);
  }
  for (std::size_t begin = 0; begin < early.size(); begin += kEarlyRepliesPerRead) {
    const auto end = std::min(early.size(), begin + kEarlyRepliesPerRead);
    const std::vector<HeldNode*> chunk(early.begin() + static_cast<std::ptrdiff_t>(begin),
                                       early.begin() + static_cast<std::ptrdiff_t>(end));
    holdEntries(chunk);
    const bool hasReply = std::any_of(chunk.begin(), chunk.end(), [](const HeldNode* node) {
      const auto* message = node->second.entry->getIf<MessageEntry>();
      return message != nullptr && message->message.getIf<AssistantMessage>() != nullptr;
    });
    if (hasReply) break;
  }
  // The held entries of the branch, in order, are all the rebuild reads.
  std::vector<const SessionEntry*> read;
  for (const auto* node : branch) {
    if (node->second.entry) read.push_back(node->second.entry.get());
  }
  auto context = buildSessionSettings(read);
  context.messages.reserve(inContext.size());
  for (const auto* node : inContext) {
    if (auto message = agentMessageFromEntryForContext(*node->second.entry)) {
      context.messages.push_back(std::move(*message));
    }
  }
  return context;
}

SessionContext SessionManager::buildContext() {
  Lock lock(mutex_);
  return contextOf(branchLocked(leafId_));
}

std::vector<AgentMessage> SessionManager::getLastN(std::size_t count) {
  auto messages = buildContext().messages;
  if (messages.size() > count) {
    messages.erase(messages.begin(),
                   messages.begin() + static_cast<std::ptrdiff_t>(messages.size() - count));
  }
  return messages;
}

std::optional<std::string> SessionManager::getLabel(const std::string& id) {
  Lock lock(mutex_);
  const auto found = labels_.find(id);
  if (found == labels_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string> SessionManager::getSessionName() {
  Lock lock(mutex_);
  return sessionName_;
}

std::string SessionManager::appendMessage(const AgentMessage& message) {
  Lock lock(mutex_);
  auto id = newEntryId();
  persist(SessionEntry::message(MessageEntry{id, leafId_, nowMs(), message}));
  return id;
}

std::string SessionManager::appendContextMessage(const std::vector<ContentBlock>& content) {
  Lock lock(mutex_);
  auto id = newEntryId();
  persist(SessionEntry::context(ContextEntry{id, leafId_, nowMs(), content}));
  return id;
}

std::string SessionManager::appendReasoningLevelChange(ReasoningLevel level) {
  Lock lock(mutex_);
  auto id = newEntryId();
  persist(SessionEntry::reasoningLevelChange(
      ReasoningLevelChangeEntry{id, leafId_, nowMs(), level}));
  return id;
}

std::string SessionManager::appendModelChange(const std::string& provider,
                                              const std::string& modelId) {
  Lock lock(mutex_);
  auto id = newEntryId();
  persist(SessionEntry::modelChange(ModelChangeEntry{id, leafId_, nowMs(), provider, modelId}));
  return id;
}

std::string SessionManager::appendCompaction(const std::string& summary,
                                             const std::string& firstKeptEntryId,
                                             int64_t tokensBefore,
                                             const std::optional<JSONValue>& details,
                                             bool fromHook) {
  Lock lock(mutex_);
  auto id = newEntryId();
  persist(SessionEntry::compaction(CompactionEntry{id, leafId_, nowMs(), summary,
                                                   firstKeptEntryId, tokensBefore, details,
                                                   fromHook}));
  return id;
}

std::string SessionManager::appendCustomEntry(const std::string& customType,
                                              const std::optional<JSONValue>& data) {
  Lock lock(mutex_);
  auto id = newEntryId();
  persist(SessionEntry::custom(CustomEntry{id, leafId_, nowMs(), customType, data}));
  return id;
}

std::string SessionManager::appendCustomMessageEntry(const std::string& customType,
                                                     const std::vector<ContentBlock>& content,
                                                     bool display,
                                                     const std::optional<JSONValue>& details) {
  Lock lock(mutex_);
  auto id = newEntryId();
  persist(SessionEntry::customMessage(
      CustomMessageEntry{id, leafId_, nowMs(), customType, content, display, details}));
  return id;
}

std::string SessionManager::appendLabel(const std::string& target,
                                        const std::optional<std::string>& label) {
  Lock lock(mutex_);
  if (!byId_.contains(target)) throw SessionManagerError::entryNotFound(target);
  auto id = newEntryId();
  persist(SessionEntry::label(LabelEntry{id, leafId_, nowMs(), target, label}));
  return id;
}

std::string SessionManager::appendSessionName(const std::string& name) {
  Lock lock(mutex_);
  auto id = newEntryId();
  persist(SessionEntry::sessionInfo(
      SessionInfoEntry{id, leafId_, nowMs(), trimSessionName(name)}));
  return id;
}

std::optional<std::string> SessionManager::moveTo(
    const std::optional<std::string>& target, const std::optional<BranchSummaryDraft>& summary) {
  if (summary) return branchWithSummary(target, summary->summary, summary->details,
                                        summary->fromHook);
  Lock lock(mutex_);
  // The store refuses a target it does not hold; only then does the tip move, so a refused
  // move cannot leave the manager pointing at an entry that later appends would fail on.
  history_->setCurrentLeaf(target);
  leafId_ = target;
  return target;
}

void SessionManager::branch(const std::optional<std::string>& from) {
  Lock lock(mutex_);
  leafId_ = from;
}

std::string SessionManager::branchWithSummary(const std::optional<std::string>& from,
                                              const std::string& summary,
                                              const std::optional<JSONValue>& details,
                                              bool fromHook) {
  Lock lock(mutex_);
  if (from && !byId_.contains(*from)) throw SessionManagerError::entryNotFound(*from);
  auto id = newEntryId();
  // The entry hangs under the target, not the old tip; persist moves the tip only once the
  // store has taken it, so a refused entry leaves the tip where it was.
  persist(SessionEntry::branchSummary(BranchSummaryEntry{
      id, from, nowMs(), from.value_or(BranchSummaryEntry::kRootFromId), summary, details,
      fromHook}));
  return id;
}

void SessionManager::resetLeaf() {
  Lock lock(mutex_);
  leafId_.reset();
}

std::string SessionManager::newEntryId() const {
  for (int attempt = 0; attempt < kShortIdAttempts; ++attempt) {
    // The first digits of a UUID stand before its first hyphen.
    auto candidate = platform::newUuidV4();
    candidate.resize(kShortIdLength);
    if (!byId_.contains(candidate)) return candidate;
  }
  return uuidDigits();
}

void SessionManager::persist(SessionEntry entry) {
  history_->append(entry);
  // The entry is kept by moving it in: a message can be megabytes.
  auto id = entry.id();
  applyCached(std::move(entry));
  auto& node = *byId_.find(id);
  extendTipBranch(node);
  leafId_ = std::move(id);
}

SessionManager::HeldNode& SessionManager::applyOutline(std::string_view id,
                                                       std::optional<std::string_view> parentId,
                                                       std::string_view kindText) {
  const auto kind = SessionEntry::kindOfWireType(kindText).value_or(kUnknownKind);
  const auto [slot, isNew] = byId_.try_emplace(std::string(id));
  if (isNew) {
    orderedIds_.push_back(&slot->first);
  } else {
    tipBranch_.reset();
  }
  slot->second.parentId = parentId ? std::optional<std::string>(*parentId) : std::nullopt;
  slot->second.kind = kind;
  slot->second.entry.reset();
  return *slot;
}

const SessionEntry& SessionManager::applyCached(SessionEntry entryIn) {
  const auto [slot, isNew] = byId_.try_emplace(entryIn.id());
  if (isNew) {
    orderedIds_.push_back(&slot->first);
  } else {
    tipBranch_.reset();
  }
  auto& node = slot->second;
  node.parentId = entryIn.parentId();
  node.kind = entryIn.kind();
  node.entry = std::make_unique<const SessionEntry>(std::move(entryIn));
  applyLabelOrName(*node.entry);
  return *node.entry;
}

void SessionManager::applyLabelOrName(const SessionEntry& entry) {
  if (const auto* label = entry.getIf<LabelEntry>()) {
    if (label->label && !label->label->empty()) {
      labels_.insert_or_assign(label->targetId, *label->label);
    } else {
      labels_.erase(label->targetId);
    }
  } else if (const auto* info = entry.getIf<SessionInfoEntry>()) {
    auto name = info->name ? trimSessionName(*info->name) : std::string();
    sessionName_ = name.empty() ? std::nullopt : std::optional<std::string>(std::move(name));
  }
}

}  // namespace brivel::agent
