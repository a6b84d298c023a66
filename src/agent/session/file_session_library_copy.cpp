// The operations that make a session from existing entries (fork and import), and the opening
// of a finished history that every operation handing out a manager ends with.

#include <algorithm>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "agent/session/agent_history_files.hpp"
#include "agent/session/agent_history_store.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_document_coding.hpp"
#include "agent/session/session_entry.hpp"
#include "agent/session/session_header.hpp"
#include "agent/session/session_library_error.hpp"
#include "agent/session/session_line_parser.hpp"
#include "agent/session/session_manager.hpp"
#include "agent/session/staged_session.hpp"
#include "platform/clock.hpp"
#include "platform/json_coding.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

/// `entry` hung under `parentId` instead of its own parent.
SessionEntry withParentId(const SessionEntry& entry, const std::optional<std::string>& parentId) {
  // Works on a copy of the entry's variant; whichever record type it holds, only the parent link
  // changes. The id stays, so entries that name this one as their parent still find it.
  auto storage = entry.storage();
  std::visit([&parentId](auto& record) { record.parentId = parentId; }, storage);
  return SessionEntry(std::move(storage));
}

}  // namespace

// Serves both staged and finished directories: `sessionRoot` says where the files lie, while
// `metadata` may already name the final place.
std::shared_ptr<AgentHistoryStore> FileSessionLibrary::openStore(const fs::path& sessionRoot,
                                                                 const SessionMetadata& metadata) {
  return std::make_shared<SegmentedAgentHistoryStore>(agentHistoryRoot(sessionRoot), metadata,
                                                      kMaxEntriesPerSegment);
}

// Needs `metadata.filePath` to be set, since it is dereferenced unchecked: `open` tests it first,
// and the callers that make a session fill it through `newSessionMetadata`.
ManagedSession FileSessionLibrary::manage(SessionMetadata metadata) {
  // Sessions stored before every folder was made private are narrowed as they open; the
  // history's own folder is the store's to narrow.
  const fs::path directory(*metadata.filePath);
  history_files::narrowPrivateDirectory(directory.parent_path());
  history_files::narrowPrivateDirectory(directory);
  auto store = openStore(directory, metadata);
  auto manager = std::make_shared<SessionManager>(std::move(store), metadata);
  // `metadata` is moved only here, after the store and the manager were built from it.
  return {.metadata = std::move(metadata), .manager = std::move(manager)};
}

ManagedSession FileSessionLibrary::fork(const SessionMetadata& source,
                                        const std::optional<std::string>& entryId,
                                        const SessionForkOptions& options) {
  if (!source.filePath) throw SessionLibraryError::missingFilePath();
  if (hasControlCharacter(options.targetCwd)) {
    throw SessionLibraryError::controlCharacterInWorkingDirectory(options.targetCwd);
  }
  const fs::path sourceDirectory(*source.filePath);
  // With an error code, a path that cannot be examined counts as not found instead of throwing a
  // filesystem_error.
  std::error_code error;
  // Opening the source's store would recreate a history that has gone.
  if (!fs::is_directory(sourceDirectory, error) ||
      !fs::exists(sourceDirectory / kSessionManifestName, error)) {
    throw SessionLibraryError::sessionNotFound(*source.filePath);
  }

  // Both outlive the reader's block below, so the source's manager is gone before the copy is
  // written.
  std::vector<SessionEntry> entries;
  std::optional<std::string> leaf;
  {
    // Read through a manager, as the session itself is: the entries after a line lost to damage
    // then hang where its open joins them, and are copied so, since the copy's store takes an
    // entry only under one it holds.
    SessionManager reader(openStore(sourceDirectory, source), source);
    if (entryId && options.activeBranchOnly) {
      // The emptiness test must come first, as `back()` on an empty vector is undefined. A branch
      // ending at another entry counts as a missing one too.
      entries = reader.getBranch(*entryId);
      if (entries.empty() || entries.back().id() != *entryId) {
        throw AgentHistoryStoreError::missingEntry(*entryId);
      }
    } else if (entryId) {
      // Keeps everything up to and including the entry in the reader's order, side branches too:
      // of a, b, c, d with `entryId` c, a, b and c are copied even if b is no ancestor of c.
      entries = reader.getEntries();
      const auto match = std::find_if(entries.begin(), entries.end(),
                                      [&](const SessionEntry& entry) {
                                        return entry.id() == *entryId;
                                      });
      if (match == entries.end()) throw AgentHistoryStoreError::missingEntry(*entryId);
      entries.erase(std::next(match), entries.end());
    } else {
      entries = reader.getEntries();
    }
    for (auto& entry : entries) {
      // Example: c names a lost entry b as its parent and the reader joined c to a; the copy of c
      // then names a. Entries whose link already agrees stay untouched.
      if (auto parentId = reader.getLinkedParentId(entry.id()); parentId != entry.parentId()) {
        entry = withParentId(entry, parentId);
      }
    }
    leaf = entryId ? entryId : reader.getLeafId();
  }

  const auto now = platform::currentTimeMs();
  const auto sessionId = platform::newUuidV4();
  // A source with an absolute path takes the fork among its own children, whatever `targetCwd` is;
  // that text then only goes into the record and the manifest. Otherwise the workspace of
  // `targetCwd` holds it.
  const auto directory = sessionRoot(now, sessionId, options.targetCwd, source.filePath, root_);
  auto metadata = newSessionMetadata(sessionId, options.targetCwd, now, directory);
  metadata.parentSessionId = source.id;
  metadata.originEventId = entryId;
  SessionHeader header;
  header.id = sessionId;
  header.timestamp = now;
  header.cwd = options.targetCwd;
  header.originSessionId = source.id;
  header.originEventId = entryId;
  header.parentSession = source.filePath;
  StagedSession staged(directory);
  writeAppManifest(header, staged.directory());
  {
    // The block drops this store before `commit` moves the directory it writes to.
    const auto store = openStore(staged.directory(), metadata);
    for (const auto& entry : entries) store->append(entry);
    // With `activeBranchOnly` unset and an `entryId`, the leaf is that entry; without one, it is
    // the reader's, which may be absent. Only a leaf that was copied is set, so the new history
    // never points at an entry it lacks.
    const bool isLeafCopied =
        leaf && std::any_of(entries.begin(), entries.end(),
                            [&](const SessionEntry& entry) { return entry.id() == *leaf; });
    if (isLeafCopied) store->setCurrentLeaf(leaf);
  }
  staged.commit();
  return manage(std::move(metadata));
}

ManagedSession FileSessionLibrary::importFile(const fs::path& file) {
  const auto lines = loadSessionFileLines(file);
  if (lines.empty()) throw SessionLibraryError::emptySource();
  const auto header =
      platform::decode<SessionHeader>(parseSessionDocument(lines.front()));
  // Checked before a path is derived from it and before anything is written, so a refused file
  // leaves no directory behind.
  checkImportedWorkingDirectory(header.cwd);
  const auto parsed = parseSessionLines(lines);

  const auto now = platform::currentTimeMs();
  const auto sessionId = platform::newUuidV4();
  // The id and time are new, so importing one file twice gives two sessions. A parent named in the
  // file's header has no say in the place.
  const auto directory = workspaceDirectory(header.cwd, root_) / sessionRootName(now, sessionId);
  auto metadata = newSessionMetadata(sessionId, header.cwd, now, directory);
  SessionHeader manifest;
  manifest.id = sessionId;
  manifest.timestamp = now;
  manifest.cwd = header.cwd;
  // Here the parent is the imported file, not a session directory. A relative path is resolved
  // against the process's current directory: "../a.jsonl" from /x/y becomes "/x/a.jsonl".
  manifest.parentSession = fs::absolute(file).lexically_normal().string();
  StagedSession staged(directory);
  writeAppManifest(manifest, staged.directory());
  {
    const auto store = openStore(staged.directory(), metadata);
    for (const auto& entry : parsed.entries) store->append(entry);
  }
  staged.commit();
  return manage(std::move(metadata));
}

}  // namespace brivel::agent
