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
  auto entries = history_->loadEntries();
  byId_.reserve(entries.size() + kAppendedEntriesRoom);
  orderedIds_.reserve(entries.size() + kAppendedEntriesRoom);
  for (auto& entry : entries) applyCached(std::move(entry));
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
  return found->second;
}

std::vector<SessionEntry> SessionManager::getEntries() {
  Lock lock(mutex_);
  std::vector<SessionEntry> entries;
  entries.reserve(orderedIds_.size());
  for (const auto& id : orderedIds_) {
    const auto found = byId_.find(id);
    if (found != byId_.end()) entries.push_back(found->second);
  }
  return entries;
}

std::vector<SessionEntry> SessionManager::getBranch(const std::optional<std::string>& from) {
  Lock lock(mutex_);
  std::vector<SessionEntry> branch;
  for (const auto* entry : branchLocked(from ? from : leafId_)) branch.push_back(*entry);
  return branch;
}

std::vector<std::string> SessionManager::damagedEntries() {
  // The store guards itself, and history_ never changes.
  return history_->damagedEntries();
}

std::vector<SessionEntry> SessionManager::getBranchAfter(
    const std::function<bool(const SessionEntry&)>& isKnown) {
  Lock lock(mutex_);
  const auto branch = branchLocked(leafId_);
  auto start = branch.size();
  while (start > 0 && !isKnown(*branch[start - 1])) --start;
  std::vector<SessionEntry> after;
  after.reserve(branch.size() - start);
  for (auto index = start; index < branch.size(); ++index) after.push_back(*branch[index]);
  return after;
}

std::vector<const SessionEntry*> SessionManager::branchLocked(
    const std::optional<std::string>& from) {
  if (tipBranch_ && tipBranch_->leafId == from) return tipBranch_->entries;
  std::vector<const SessionEntry*> branch;
  if (!from) return branch;
  auto current = byId_.find(*from);
  // A damaged history can hold parent links that loop; without a bound the walk would never
  // end. A walk longer than the entries held must have come round again, and the entry it
  // stands on then lies on the loop. Counting, rather than recording every entry visited,
  // keeps this walk (taken on every turn) cheap on a long session.
  while (current != byId_.end()) {
    if (branch.size() == byId_.size()) throw AgentHistoryStoreError::cycle(current->first);
    branch.push_back(&current->second);
    const auto& parentId = current->second.parentId();
    if (!parentId) break;
    current = byId_.find(*parentId);
  }
  std::reverse(branch.begin(), branch.end());
  if (from == leafId_) tipBranch_ = TipBranch{from, branch};
  return branch;
}

void SessionManager::extendTipBranch(const SessionEntry& entry) {
  const auto& parentId = entry.parentId();
  if (!parentId) {
    tipBranch_ = TipBranch{entry.id(), {&entry}};
  } else if (tipBranch_ && tipBranch_->leafId == parentId) {
    tipBranch_->entries.push_back(&entry);
    tipBranch_->leafId = entry.id();
  } else {
    tipBranch_.reset();
  }
}

SessionContext SessionManager::buildContext() {
  // Built under the lock straight from the held entries: copying the branch first would copy
  // every message twice.
  Lock lock(mutex_);
  return buildSessionContext(branchLocked(leafId_));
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
  const auto& held = applyCached(std::move(entry));
  extendTipBranch(held);
  leafId_ = held.id();
}

const SessionEntry& SessionManager::applyCached(SessionEntry entryIn) {
  auto id = entryIn.id();
  const auto [slot, isNew] = byId_.insert_or_assign(id, std::move(entryIn));
  if (isNew) {
    orderedIds_.push_back(std::move(id));
  } else {
    tipBranch_.reset();
  }
  const auto& entry = slot->second;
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
  return entry;
}

}  // namespace brivel::agent
