#include "agent/session/session_manager.hpp"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <variant>

#include "agent/session/agent_history_manifest.hpp"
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
static_assert(std::variant_size_v<SessionEntry::Storage> < UINT8_MAX,
              "a kind is held in a byte beside the mark of an unknown one");

// Room made for a history's entries before they are read is bounded, as a damaged manifest
// may count anything (the open's repair leaves a missing segment's count as it was): a
// million entries, twenty times a long session, a few megabytes filled for nothing at worst.
// A history longer still grows its arrays as it is read.
constexpr int64_t kMaxEntryCountHint = int64_t{1} << 20;

// How many entries the manifest counts: room to make at an open, only a hint.
std::size_t entryCountHint(const AgentHistoryManifest& manifest) {
  int64_t total = 0;
  for (const auto& segment : manifest.segments) {
    total += std::clamp<int64_t>(segment.entryCount, 0, kMaxEntryCountHint);
    total = std::min(total, kMaxEntryCountHint);
  }
  return static_cast<std::size_t>(total);
}

// The UUID's 32 lower-case hexadecimal digits.
std::string uuidDigits() {
  auto text = platform::newUuidV4();
  std::erase(text, '-');
  return text;
}

}  // namespace

template <typename Read>
auto SessionManager::readingPastLostLines(Read read) -> decltype(read()) {
  // Each pass that fails loses an entry not lost before, so this ends.
  for (;;) {
    try {
      return read();
    } catch (const AgentHistoryStoreError& error) {
      if (error.kind() != AgentHistoryStoreError::Kind::corruptSegmentLine) throw;
      const auto lost = ids_.find(error.payload());
      if (!lost || lostEntries_.contains(*lost)) throw;
      loseEntry(*lost);
    }
  }
}

void SessionManager::loseEntry(Number lost) {
  lostEntries_.insert(lost);
  const auto parent = parents_[lost];
  for (auto& linked : parents_) {
    if (linked == lost) linked = parent;
  }
  // Kept, so that an outline or entry applied later under the lost one links where its
  // siblings went (see setParent).
  parents_[lost] = parent;
  if (leafId_ && *leafId_ == ids_.id(lost)) {
    leafId_ = parent == kRoot || parent == kParentNotHeld
                  ? std::nullopt
                  : std::optional<std::string>(ids_.id(parent));
  }
  tipBranch_.reset();
}

SessionManager::SessionManager(std::shared_ptr<AgentHistoryStore> history,
                               SessionMetadata metadataIn)
    : metadata(std::move(metadataIn)), history_(std::move(history)) {
  const auto outlines = applyOutlines();
  // Kept as the store reports it, even when it names no held entry: the tip then has no branch.
  leafId_ = history_->currentLeaf();
  // Joined before any entry is read: a read that finds a line lost moves what hangs under it to
  // its parent, which must by then be where the store joins it. Joined after, a child whose
  // parent was lost twice over (its record dropped, and the entry the store joins it to no
  // longer readable) would hang under a lost entry, and every read of its branch would fail.
  joinPastLostLines(outlines.missing);
  if (outlines.toRead.empty()) return;
  std::vector<MissingParent> missing;
  readingPastLostLines([&] {
    missing.clear();
    std::vector<std::string> ids;
    for (const auto& id : outlines.toRead) {
      if (!lostEntries_.contains(*ids_.find(id))) ids.push_back(id);
    }
    for (auto& entry : history_->loadEntriesWithIds(ids)) {
      // The line read whole may name a parent its outline does not (its id garbled): the
      // store says where it hangs, as for an outline's.
      const auto number = applyCached(std::move(entry));
      if (parents_[number] != kParentNotHeld) continue;
      missing.push_back(MissingParent{.childId = std::string(ids_.id(number)),
                                      .parentId = *entries_[number]->parentId()});
    }
  });
  joinPastLostLines(missing);
}

SessionManager::AppliedOutlines SessionManager::applyOutlines() {
  // Room for a long history at once: growing would copy the ids and rehash them a dozen times.
  const auto count = entryCountHint(history_->loadManifest());
  ids_.reserve(count + kAppendedEntriesRoom, (count + kAppendedEntriesRoom) * kShortIdLength);
  parents_.reserve(count + kAppendedEntriesRoom);
  kinds_.reserve(count + kAppendedEntriesRoom);
  entries_.reserve(count + kAppendedEntriesRoom);
  std::vector<std::string> toRead;
  // Parents stored after their child, and every outline of an id met again, are linked once
  // every id is held, in the order met, so that an id's later outline wins.
  std::vector<std::pair<Number, std::optional<std::string>>> linkedLater;
  std::optional<Number> previous;
  history_->visitOutlines([&](std::string_view id, std::optional<std::string_view> parentId,
                              std::string_view kindText) {
    const auto [number, isNew] = ids_.add(id);
    if (isNew) {
      parents_.push_back(kRoot);
      kinds_.push_back(kUnknownKind);
      entries_.emplace_back();
    }
    const auto kind = SessionEntry::kindOfWireType(kindText);
    kinds_[number] = kind ? static_cast<uint8_t>(*kind) : kUnknownKind;
    // Nearly every entry hangs under the one stored before it: that needs no lookup.
    if (!isNew) {
      linkedLater.emplace_back(number,
                               parentId ? std::optional<std::string>(*parentId) : std::nullopt);
    } else if (!parentId) {
      parents_[number] = kRoot;
    } else if (previous && *parentId == ids_.id(*previous)) {
      parents_[number] = *previous;
    } else if (const auto parent = ids_.find(*parentId)) {
      parents_[number] = *parent;
    } else {
      linkedLater.emplace_back(number, std::string(*parentId));
    }
    if (!kind || *kind == SessionEntry::kindOf<LabelEntry>() ||
        *kind == SessionEntry::kindOf<SessionInfoEntry>()) {
      toRead.emplace_back(id);
    }
    previous = number;
  });
  for (const auto& [number, parentId] : linkedLater) setParent(number, parentId);
  // An id's later outline wins: its parent is the one that counts.
  std::vector<MissingParent> missing;
  std::unordered_set<Number> seen;
  for (auto linked = linkedLater.rbegin(); linked != linkedLater.rend(); ++linked) {
    const auto& [number, parentId] = *linked;
    if (!seen.insert(number).second || parents_[number] != kParentNotHeld || !parentId) continue;
    missing.push_back(
        MissingParent{.childId = std::string(ids_.id(number)), .parentId = *parentId});
  }
  return AppliedOutlines{.toRead = std::move(toRead), .missing = std::move(missing)};
}

void SessionManager::joinPastLostLines(const std::vector<MissingParent>& missing) {
  if (missing.empty()) return;
  const auto joins = history_->joinPastLostLines(missing);
  for (std::size_t position = 0; position < missing.size(); ++position) {
    const auto& join = joins.at(position);
    if (!join) continue;
    const auto child = ids_.find(missing[position].childId);
    if (!child || parents_[*child] != kParentNotHeld) continue;
    if (!join->ancestorId) {
      parents_[*child] = kRoot;
    } else if (const auto ancestor = ids_.find(*join->ancestorId)) {
      // The store may join to an entry whose line it places but that no longer reads, which
      // a read here found lost: under it is where loseEntry moved its children.
      parents_[*child] = lostEntries_.contains(*ancestor) ? parents_[*ancestor] : *ancestor;
    }
  }
}

bool SessionManager::tryTakeWriteLock() {
  Lock lock(mutex_);
  if (history_->holdsWriteLock()) return true;
  if (!history_->tryTakeWriteLock()) return false;
  // Another writer may have changed the history since this manager read it: what it holds
  // would hang the next entry under a tip that is no longer the stored one. The store has
  // read the history again on taking the lock, and the manager reads it from there.
  try {
    SessionManager stored(history_, metadata);
    adoptTreeOf(stored);
  } catch (...) {
    history_->releaseWriteLock();
    throw;
  }
  return true;
}

void SessionManager::adoptTreeOf(SessionManager& other) {
  leafId_ = std::move(other.leafId_);
  ids_ = std::move(other.ids_);
  parents_ = std::move(other.parents_);
  kinds_ = std::move(other.kinds_);
  entries_ = std::move(other.entries_);
  unheldParentIds_ = std::move(other.unheldParentIds_);
  lostEntries_ = std::move(other.lostEntries_);
  labels_ = std::move(other.labels_);
  sessionName_ = std::move(other.sessionName_);
  tipBranch_ = std::move(other.tipBranch_);
}

void SessionManager::releaseWriteLock() {
  Lock lock(mutex_);
  history_->releaseWriteLock();
}

std::optional<std::string> SessionManager::getLeafId() {
  Lock lock(mutex_);
  return leafId_;
}

std::optional<SessionEntry> SessionManager::getEntry(const std::string& id) {
  Lock lock(mutex_);
  const auto number = ids_.find(id);
  if (!number) return std::nullopt;
  if (entries_[*number]) return *entries_[*number];
  return readingPastLostLines([&]() -> std::optional<SessionEntry> {
    if (lostEntries_.contains(*number)) return std::nullopt;
    return history_->loadEntry(id);
  });
}

std::vector<SessionEntry> SessionManager::getEntries() {
  Lock lock(mutex_);
  return readingPastLostLines([this] {
    Numbers numbers;
    numbers.reserve(ids_.size());
    for (Number number = 0; number < ids_.size(); ++number) {
      if (!lostEntries_.contains(number)) numbers.push_back(number);
    }
    return entriesOf(numbers);
  });
}

std::vector<SessionEntry> SessionManager::getBranch(const std::optional<std::string>& from) {
  Lock lock(mutex_);
  return readingPastLostLines([&] {
    if (!from || from == leafId_) return entriesOf(tipBranchLocked());
    return entriesOf(walkBranch(from));
  });
}

std::optional<std::string> SessionManager::getLinkedParentId(const std::string& id) {
  Lock lock(mutex_);
  const auto number = ids_.find(id);
  if (!number) return std::nullopt;
  const auto parent = parents_[*number];
  if (parent == kRoot || parent == kParentNotHeld) return std::nullopt;
  return std::string(ids_.id(parent));
}

std::vector<std::string> SessionManager::damagedEntries() {
  // The store guards itself, and history_ never changes.
  return history_->damagedEntries();
}

std::vector<SessionEntry> SessionManager::getBranchMessagesAfter(
    const std::function<bool(const std::string&)>& isKnown, BranchMessages which) {
  std::vector<SessionEntry> after;
  visitBranchMessagesAfter(
      isKnown, [&](const SessionEntry& entry) { after.push_back(entry); }, which);
  return after;
}

void SessionManager::visitBranchMessagesAfter(
    const std::function<bool(const std::string&)>& isKnown,
    const std::function<void(const SessionEntry&)>& visit, BranchMessages which) {
  Lock lock(mutex_);
  const auto numbers = readingPastLostLines([&] { return branchMessagesAfter(isKnown, which); });
  for (const auto number : numbers) visit(*entries_[number]);
}

SessionManager::Numbers SessionManager::branchMessagesAfter(
    const std::function<bool(const std::string&)>& isKnown, BranchMessages which) {
  const auto& branch = tipBranchLocked();
  auto start = branch.size();
  std::string id;
  for (; start > 0; --start) {
    id.assign(ids_.id(branch[start - 1]));
    if (isKnown(id)) break;
  }
  Numbers messages;
  for (auto index = start; index < branch.size(); ++index) {
    const auto kind = kinds_[branch[index]];
    if (kind == SessionEntry::kindOf<MessageEntry>() ||
        (which == BranchMessages::messagesAndCompactions &&
         kind == SessionEntry::kindOf<CompactionEntry>())) {
      messages.push_back(branch[index]);
    }
  }
  // They are the newest messages of the context, which the next rebuild holds anyway.
  holdEntries(messages);
  // Read, an entry may turn out another kind than the store filed it under.
  std::erase_if(messages, [&](Number number) {
    const auto& entry = *entries_[number];
    return entry.getIf<MessageEntry>() == nullptr &&
           (which != BranchMessages::messagesAndCompactions ||
            entry.getIf<CompactionEntry>() == nullptr);
  });
  return messages;
}

SessionManager::Numbers SessionManager::walkBranch(const std::optional<std::string>& from) const {
  Numbers branch;
  if (!from) return branch;
  const auto found = ids_.find(*from);
  if (!found || lostEntries_.contains(*found)) return branch;
  // A damaged history can hold parent links that loop; without a bound the walk would never
  // end. A walk longer than the entries held must have come round again, and the entry it
  // stands on then lies on the loop. Counting, rather than recording every entry visited,
  // keeps this walk cheap on a long session.
  for (auto current = *found; current != kRoot && current != kParentNotHeld;
       current = parents_[current]) {
    if (branch.size() == ids_.size()) {
      throw AgentHistoryStoreError::cycle(std::string(ids_.id(current)));
    }
    branch.push_back(current);
  }
  std::reverse(branch.begin(), branch.end());
  return branch;
}

const SessionManager::Numbers& SessionManager::tipBranchLocked() {
  if (!tipBranch_ || tipBranch_->leafId != leafId_) {
    // Walked before it is kept, so that a loop's failure keeps nothing.
    auto numbers = walkBranch(leafId_);
    tipBranch_ = TipBranch{leafId_, std::move(numbers)};
  }
  return tipBranch_->numbers;
}

void SessionManager::extendTipBranch(const SessionEntry& entry, Number number) {
  const auto& parentId = entry.parentId();
  if (!parentId) {
    tipBranch_ = TipBranch{entry.id(), {number}};
  } else if (tipBranch_ && tipBranch_->leafId == parentId) {
    tipBranch_->numbers.push_back(number);
    tipBranch_->leafId = entry.id();
  } else {
    tipBranch_.reset();
  }
}

bool SessionManager::holdNewestOfKind(const Numbers& branch, std::size_t kind) {
  for (auto index = branch.size(); index > 0; --index) {
    const auto number = branch[index - 1];
    if (!isKind(number, kind)) continue;
    holdEntries({number});
    // Read, an entry filed under no known kind may turn out another.
    if (entries_[number]->kind() == kind) return true;
  }
  return false;
}

bool SessionManager::isKind(Number number, std::size_t kind) const {
  return kinds_[number] == kind || kinds_[number] == kUnknownKind;
}

void SessionManager::holdEntries(const Numbers& numbers) {
  std::vector<std::string> ids;
  Numbers missing;
  for (const auto number : numbers) {
    if (entries_[number]) continue;
    ids.emplace_back(ids_.id(number));
    missing.push_back(number);
  }
  if (ids.empty()) return;
  auto entries = history_->loadEntriesWithIds(ids);
  for (std::size_t index = 0; index < missing.size(); ++index) {
    const auto number = missing[index];
    kinds_[number] = static_cast<uint8_t>(entries[index].kind());
    entries_[number] = std::make_unique<const SessionEntry>(std::move(entries[index]));
  }
}

std::vector<SessionEntry> SessionManager::entriesOf(const Numbers& numbers) {
  std::vector<std::string> ids;
  for (const auto number : numbers) {
    if (!entries_[number]) ids.emplace_back(ids_.id(number));
  }
  auto read = ids.empty() ? std::vector<SessionEntry>() : history_->loadEntriesWithIds(ids);
  std::vector<SessionEntry> entries;
  entries.reserve(numbers.size());
  auto next = read.begin();
  for (const auto number : numbers) {
    if (entries_[number]) {
      entries.push_back(*entries_[number]);
    } else {
      entries.push_back(std::move(*next++));
    }
  }
  return entries;
}

SessionContext SessionManager::contextOf(const Numbers& branch) {
  // The rebuild looks at the newest model and reasoning changes, at replies only when no model
  // change names the model, and at the message-bearing entries from the last compaction on (with
  // the kept ones before it): only those are read, so that a long branch of other entries costs
  // nothing.
  std::optional<std::size_t> compactionIndex;
  for (auto index = branch.size(); index > 0; --index) {
    if (isKind(branch[index - 1], SessionEntry::kindOf<CompactionEntry>())) {
      compactionIndex = index - 1;
      break;
    }
  }
  const auto bearsMessage = [this](Number number) {
    return isKind(number, SessionEntry::kindOf<MessageEntry>()) ||
           isKind(number, SessionEntry::kindOf<CompactionEntry>()) ||
           isKind(number, SessionEntry::kindOf<BranchSummaryEntry>()) ||
           isKind(number, SessionEntry::kindOf<ContextEntry>()) ||
           isKind(number, SessionEntry::kindOf<CustomMessageEntry>());
  };
  Numbers inContext;
  const auto takeBearers = [&](std::size_t begin, std::size_t end) {
    for (auto index = begin; index < end; ++index) {
      if (bearsMessage(branch[index])) inContext.push_back(branch[index]);
    }
  };
  if (compactionIndex) {
    const auto compactionNumber = branch[*compactionIndex];
    holdEntries({compactionNumber});
    // Read, the entry may turn out another kind than the store filed it under.
    if (bearsMessage(compactionNumber)) inContext.push_back(compactionNumber);
    const auto* compaction = entries_[compactionNumber]->getIf<CompactionEntry>();
    for (std::size_t index = 0; compaction != nullptr && index < *compactionIndex; ++index) {
      if (ids_.id(branch[index]) != compaction->firstKeptEntryId) continue;
      takeBearers(index, *compactionIndex);
      break;
    }
    takeBearers(*compactionIndex + 1, branch.size());
  } else {
    takeBearers(0, branch.size());
  }
  holdEntries(inContext);
  // The newest model change names the model whatever came before it, and the newest level
  // change the level: only those are read. Without a model change the first reply names the
  // model: the replies are read a few at a time, until one is an assistant's.
  const bool hasModelChange = holdNewestOfKind(branch, SessionEntry::kindOf<ModelChangeEntry>());
  (void)holdNewestOfKind(branch, SessionEntry::kindOf<ReasoningLevelChangeEntry>());
  Numbers early;
  for (const auto number : branch) {
    if (!hasModelChange && isKind(number, SessionEntry::kindOf<MessageEntry>())) {
      early.push_back(number);
    }
  }
  for (std::size_t begin = 0; begin < early.size(); begin += kEarlyRepliesPerRead) {
    const auto end = std::min(early.size(), begin + kEarlyRepliesPerRead);
    const Numbers chunk(early.begin() + static_cast<std::ptrdiff_t>(begin),
                        early.begin() + static_cast<std::ptrdiff_t>(end));
    holdEntries(chunk);
    const bool hasReply = std::any_of(chunk.begin(), chunk.end(), [this](Number number) {
      const auto* message = entries_[number]->getIf<MessageEntry>();
      return message != nullptr && message->message.getIf<AssistantMessage>() != nullptr;
    });
    if (hasReply) break;
  }
  // The held entries of the branch, in order, are all the rebuild reads.
  std::vector<const SessionEntry*> read;
  for (const auto number : branch) {
    if (entries_[number]) read.push_back(entries_[number].get());
  }
  auto context = buildSessionSettings(read);
  context.messages.reserve(inContext.size());
  for (const auto number : inContext) {
    if (auto message = agentMessageFromEntryForContext(*entries_[number])) {
      context.messages.push_back(std::move(*message));
    }
  }
  return context;
}

SessionContext SessionManager::buildContext() {
  Lock lock(mutex_);
  return readingPastLostLines([this] { return contextOf(tipBranchLocked()); });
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
  persist(
      SessionEntry::reasoningLevelChange(ReasoningLevelChangeEntry{id, leafId_, nowMs(), level}));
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
  persist(SessionEntry::compaction(CompactionEntry{id, leafId_, nowMs(), summary, firstKeptEntryId,
                                                   tokensBefore, details, fromHook}));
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
  if (!ids_.contains(target)) throw SessionManagerError::entryNotFound(target);
  auto id = newEntryId();
  persist(SessionEntry::label(LabelEntry{id, leafId_, nowMs(), target, label}));
  return id;
}

std::string SessionManager::appendSessionName(const std::string& name) {
  Lock lock(mutex_);
  auto id = newEntryId();
  persist(SessionEntry::sessionInfo(SessionInfoEntry{id, leafId_, nowMs(), trimSessionName(name)}));
  return id;
}

SessionManager::~SessionManager() {
  if (!isLeafUnstored_) return;
  try {
    history_->setCurrentLeaf(leafId_);
  } catch (const std::exception&) {
    // Still refused: the next open finds the tip the store kept.
  }
}

std::optional<std::string> SessionManager::moveTo(
    const std::optional<std::string>& target, const std::optional<BranchSummaryDraft>& summary) {
  if (summary)
    return branchWithSummary(target, summary->summary, summary->details, summary->fromHook);
  Lock lock(mutex_);
  // The store refuses a target it does not hold; only then does the tip move, so a refused
  // move cannot leave the manager pointing at an entry that later appends would fail on.
  history_->setCurrentLeaf(target);
  leafId_ = target;
  isLeafUnstored_ = false;
  return target;
}

void SessionManager::restoreLeaf(const std::optional<std::string>& target) {
  Lock lock(mutex_);
  try {
    history_->setCurrentLeaf(target);
    isLeafUnstored_ = false;
  } catch (const std::exception&) {
    // The disk refuses even a move back: memory holds the tip the caller reports, so that
    // the next append hangs where the person was told the conversation stands. The store
    // still names the move taken back, which the next open would find the history holding.
    isLeafUnstored_ = true;
  }
  leafId_ = target;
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
  if (from && !ids_.contains(*from)) throw SessionManagerError::entryNotFound(*from);
  auto id = newEntryId();
  // The entry hangs under the target, not the old tip; persist moves the tip only once the
  // store has taken it, so a refused entry leaves the tip where it was.
  persist(SessionEntry::branchSummary(
      BranchSummaryEntry{id, from, nowMs(), from.value_or(BranchSummaryEntry::kRootFromId), summary,
                         details, fromHook}));
  return id;
}

void SessionManager::resetLeaf() {
  Lock lock(mutex_);
  leafId_.reset();
}

void SessionManager::holdContextAt(const std::optional<std::string>& leaf) {
  Lock lock(mutex_);
  readingPastLostLines([&] { (void)contextOf(walkBranch(leaf)); });
  // A branch goes on past a lost entry, but no move can end on one.
  if (const auto number = leaf ? ids_.find(*leaf) : std::nullopt;
      number && lostEntries_.contains(*number)) {
    throw AgentHistoryStoreError::corruptSegmentLine(*leaf);
  }
}

std::string SessionManager::newEntryId() const {
  for (int attempt = 0; attempt < kShortIdAttempts; ++attempt) {
    // The first digits of a UUID stand before its first hyphen.
    auto candidate = platform::newUuidV4();
    candidate.resize(kShortIdLength);
    if (!ids_.contains(candidate) && !unheldParentIds_.contains(candidate)) return candidate;
  }
  return uuidDigits();
}

void SessionManager::persist(SessionEntry entry) {
  history_->append(entry);
  // The entry is kept by moving it in: a message can be megabytes.
  const auto number = applyCached(std::move(entry));
  const auto& held = *entries_[number];
  extendTipBranch(held, number);
  leafId_ = held.id();
}

void SessionManager::setParent(Number number, std::optional<std::string_view> parentId) {
  if (!parentId) {
    parents_[number] = kRoot;
  } else if (const auto parent = ids_.find(*parentId)) {
    // Under a lost entry is where loseEntry moved what hung under it; that is never lost.
    parents_[number] = lostEntries_.contains(*parent) ? parents_[*parent] : *parent;
  } else {
    parents_[number] = kParentNotHeld;
    unheldParentIds_.emplace(*parentId);
  }
}

SessionManager::Number SessionManager::applyCached(SessionEntry entryIn) {
  const auto [number, isNew] = ids_.add(entryIn.id());
  if (isNew) {
    parents_.push_back(kRoot);
    kinds_.push_back(kUnknownKind);
    entries_.emplace_back();
  } else {
    tipBranch_.reset();
  }
  setParent(number, entryIn.parentId());
  kinds_[number] = static_cast<uint8_t>(entryIn.kind());
  entries_[number] = std::make_unique<const SessionEntry>(std::move(entryIn));
  applyLabelOrName(*entries_[number]);
  return number;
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
