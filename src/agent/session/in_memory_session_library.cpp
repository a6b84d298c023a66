/*
 * Keeps sessions in two tables, histories by session path and records by id, both guarded by one
 * mutex. A session is built in two steps: makeSession makes an unregistered one, the caller fills
 * in its record and entries, and registerSession then enters it in both tables. Filling therefore
 * needs no library lock, and an exception on the way leaves the tables untouched. Lookups hand out
 * shared pointers to histories, which do their own locking.
 */
#include "agent/session/in_memory_session_library.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "agent/config/paths.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/in_memory_agent_history_store.hpp"
#include "agent/session/session_document_coding.hpp"
#include "agent/session/session_entry.hpp"
#include "agent/session/session_header.hpp"
#include "agent/session/session_library_error.hpp"
#include "agent/session/session_line_parser.hpp"
#include "agent/session/session_manager.hpp"
#include "platform/clock.hpp"
#include "platform/json_coding.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {

InMemorySessionLibrary::InMemorySessionLibrary() = default;

InMemorySessionLibrary::~InMemorySessionLibrary() = default;

std::string InMemorySessionLibrary::sessionPath(int64_t timestampMs, std::string_view uuid,
                                                std::string_view cwd) {
  return Paths::encodeCwd(cwd) + "/" + FileSessionLibrary::sessionRootName(timestampMs, uuid);
}

std::filesystem::path InMemorySessionLibrary::historyRoot(std::string_view sessionPath) {
  // A path, not a URL: any text the working directory brings is carried as it is.
  return std::filesystem::path("memory://" + std::string(sessionPath) + "/agent-history");
}

InMemorySessionLibrary::NewSession InMemorySessionLibrary::makeSession(const std::string& cwd) {
  // One time and one UUID serve both the record and its path, so the id and the path's name always
  // agree.
  const auto now = platform::currentTimeMs();
  const auto uuid = platform::newUuidV4();
  SessionMetadata metadata;
  metadata.id = uuid;
  metadata.cwd = cwd;
  metadata.createdAt = now;
  metadata.filePath = sessionPath(now, uuid, cwd);
  // Built before the return below moves the metadata away, since both the path and the manifest
  // are read from it.
  auto history = std::make_shared<InMemoryAgentHistoryStore>(historyRoot(*metadata.filePath),
                                                              metadata);
  return {.metadata = std::move(metadata), .history = std::move(history)};
}

ManagedSession InMemorySessionLibrary::registerSession(NewSession session) {
  {
    // Both tables change under one lock, so no other thread finds the record without its history.
    std::scoped_lock lock(mutex_);
    store_.insert_or_assign(*session.metadata.filePath, session.history);
    metaStore_.insert_or_assign(session.metadata.id, session.metadata);
  }
  // Copies of the pointer and record go to the manager, because the record is still needed for the
  // result. The manager shares the history just stored.
  auto manager = std::make_shared<SessionManager>(session.history, session.metadata);
  return {.metadata = std::move(session.metadata), .manager = std::move(manager)};
}

std::shared_ptr<InMemoryAgentHistoryStore> InMemorySessionLibrary::history(
    const std::string& sessionPath) const {
  std::scoped_lock lock(mutex_);
  const auto found = store_.find(sessionPath);
  // The pointer is copied under the lock, so the history stays alive for the caller even if the
  // session is deleted right after.
  return found == store_.end() ? nullptr : found->second;
}

ManagedSession InMemorySessionLibrary::create(const SessionCreateOptions& options) {
  auto session = makeSession(options.cwd);
  // Set before registration, so that the first listing to show the session already has its origin.
  session.metadata.parentSessionId = options.originSessionId;
  session.metadata.originEventId = options.originEventId;
  return registerSession(std::move(session));
}

std::shared_ptr<SessionManager> InMemorySessionLibrary::open(const SessionMetadata& metadata) {
  if (!metadata.filePath) throw SessionLibraryError::missingFilePath();
  auto kept = history(*metadata.filePath);
  if (!kept) throw SessionLibraryError::emptySource();
  return std::make_shared<SessionManager>(std::move(kept), metadata);
}

SessionListResult InMemorySessionLibrary::list(const SessionListOptions& options) {
  SessionListResult result;
  {
    // The lock covers only the copying of records; sorting works on the copies.
    std::scoped_lock lock(mutex_);
    for (const auto& [id, metadata] : metaStore_) {
      if (options.cwd && metadata.cwd != *options.cwd) continue;
      result.sessions.push_back(metadata);
    }
  }
  // Stability keeps the table's id order among equal times: a and b created at 5 and c at 9 list
  // as c, a, b.
  std::stable_sort(result.sessions.begin(), result.sessions.end(),
                   [](const SessionMetadata& left, const SessionMetadata& right) {
                     return left.createdAt > right.createdAt;
                   });
  return result;
}

void InMemorySessionLibrary::updateMetadata(const SessionMetadata& metadata) {
  if (!metadata.filePath) throw SessionLibraryError::missingFilePath();
  std::scoped_lock lock(mutex_);
  const auto found = metaStore_.find(metadata.id);
  // An unknown id is refused rather than added, so an update cannot bring back a deleted record.
  if (found == metaStore_.end()) throw SessionLibraryError::emptySource();
  found->second = metadata;
}

void InMemorySessionLibrary::deleteSession(const SessionMetadata& metadata, bool /*hard*/) {
  if (!metadata.filePath) return;
  std::scoped_lock lock(mutex_);
  // Erasing an absent key does nothing, so deleting twice is harmless. Code still holding the
  // shared pointer can go on using the history.
  store_.erase(*metadata.filePath);
  metaStore_.erase(metadata.id);
}

// Copies the source's entries into a new session in one of three ways. Take a, then b and c under
// a, then d under c. Forking at c copies a, c with activeBranchOnly and a, b, c without it; with
// no entry id, all four are copied.
ManagedSession InMemorySessionLibrary::fork(const SessionMetadata& source,
                                            const std::optional<std::string>& entryId,
                                            const SessionForkOptions& options) {
  const auto sourceHistory = source.filePath ? history(*source.filePath) : nullptr;
  if (!sourceHistory) throw SessionLibraryError::emptySource();

  auto session = makeSession(options.targetCwd);
  session.metadata.parentSessionId = source.id;
  session.metadata.originEventId = entryId;

  std::vector<SessionEntry> entries;
  std::optional<std::string> leaf;
  if (entryId && options.activeBranchOnly) {
    entries = sourceHistory->loadBranch(*entryId);
    leaf = entryId;
  } else if (entryId) {
    entries = sourceHistory->loadEntries();
    const auto match =
        std::find_if(entries.begin(), entries.end(),
                     [&](const SessionEntry& entry) { return entry.id() == *entryId; });
    // Must come before the erase, as stepping past the end iterator is undefined.
    if (match == entries.end()) throw AgentHistoryStoreError::missingEntry(*entryId);
    // The named entry itself is kept; only those stored after it are dropped.
    entries.erase(std::next(match), entries.end());
    leaf = entryId;
  } else {
    entries = sourceHistory->loadEntries();
    // Entries and tip are read under separate locks, so another thread may append between the two
    // reads and the tip may then be missing from the copied entries.
    leaf = sourceHistory->currentLeaf();
  }

  // Each append needs the parent already copied, which the source's storage order provides when
  // its entries came through append. It also moves the new tip to the entry just added.
  for (const auto& entry : entries) session.history->append(entry);
  const bool isLeafCopied =
      leaf && std::any_of(entries.begin(), entries.end(),
                          [&](const SessionEntry& entry) { return entry.id() == *leaf; });
  // Puts the tip back where the source had it: with a, b, c copied and the source's tip at b, the
  // appends alone would leave it at c. A tip that was not copied is skipped, since setCurrentLeaf
  // would throw.
  if (isLeafCopied) session.history->setCurrentLeaf(leaf);
  return registerSession(std::move(session));
}

ManagedSession InMemorySessionLibrary::importFile(const std::filesystem::path& file) {
  const auto lines = loadSessionFileLines(file);
  if (lines.empty()) throw SessionLibraryError::emptySource();
  // The first line must decode as the header. Only its working directory is carried over; the
  // session gets a new id and start time.
  const auto header = platform::decode<SessionHeader>(parseSessionDocument(lines.front()));
  // The same rule as on disk, so that one file imports into either library or into neither.
  FileSessionLibrary::checkImportedWorkingDirectory(header.cwd);
  const auto parsed = parseSessionLines(lines);

  auto session = makeSession(header.cwd);
  // Entries pass the checks of append, so a repeated id or a parent not yet seen fails the import
  // before anything is registered. The last entry becomes the tip.
  for (const auto& entry : parsed.entries) session.history->append(entry);
  return registerSession(std::move(session));
}

}  // namespace brivel::agent
