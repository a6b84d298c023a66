/*
 * Publishes the list of stored sessions and carries out changes to it, from reload and create to
 * metadata edits and deletion. Work on the session library goes through onWorker to a single
 * worker, and its result comes back by the main executor, where rows, open sessions, diagnostics
 * and error text are updated. A run is stopped before its session's stored data is removed, and
 * the stopping session is held until it reports back. Batch operations chain one item's completion
 * to the next item. Callbacks refer to the store weakly, so pending work does not by itself extend
 * its life.
 */
#include "app_runtime/sessions/session_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "agent/session/session_create_options.hpp"
#include "agent/session/session_library.hpp"
#include "agent/session/session_list_options.hpp"
#include "agent/session/session_manager.hpp"
#include "app_runtime/sessions/failure_wording.hpp"
#include "app_runtime/sessions/session.hpp"
#include "app_runtime/support/background_queue.hpp"
#include "platform/clock.hpp"

namespace brivel::runtime {
namespace {

using Diagnostics = std::vector<agent::SessionLibraryDiagnostic>;

// Rethrows the stored exception to get at its text. The pointer must not be null, so callers test
// it first.
std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& exception) {
    return exception.what();
  } catch (...) {
    return "unknown error";
  }
}

/// A listing of one workspace, or of every workspace, and the stored record of one session
/// in it.
struct Lookup {
  Diagnostics diagnostics;
  std::optional<agent::SessionMetadata> metadata;
};

// Lists one workspace, or all of them when none is given, and moves out the record whose id
// matches. An unknown id leaves metadata empty but still returns the listing's diagnostics; an
// exception from the library goes on to the caller.
Lookup lookUp(agent::SessionLibrary& library, const std::string& id,
              const std::optional<std::string>& workspace = std::nullopt) {
  auto listing = library.list(agent::SessionListOptions{workspace});
  Lookup found{std::move(listing.diagnostics), std::nullopt};
  for (auto& metadata : listing.sessions) {
    if (metadata.id == id) {
      found.metadata = std::move(metadata);
      break;
    }
  }
  return found;
}

// The messages of the session's current branch; none when its history cannot be read.
std::optional<int64_t> countMessages(agent::SessionLibrary& library,
                                     const agent::SessionMetadata& metadata) {
  try {
    const auto manager = library.open(metadata);
    // Follows the path to the current leaf, so entries on other branches do not count. Entries on
    // this path that are not messages are skipped too: ten entries with seven messages among them
    // give 7.
    const auto branch = manager->getBranch(manager->getLeafId());
    return static_cast<int64_t>(
        std::count_if(branch.begin(), branch.end(), [](const agent::SessionEntry& entry) {
          return entry.getIf<agent::MessageEntry>() != nullptr;
        }));
  } catch (const std::exception&) {
    // The archive still goes ahead; its line then leaves the count out.
    return std::nullopt;
  }
}

// An archive records when it happened and how long the session was, so the archived list
// shows facts that survive a reload; leaving the archive forgets both.
void recordArchiveChange(agent::SessionLibrary& library, bool wasArchived,
                         agent::SessionMetadata& metadata) {
  // Compares with the flag from before the change, so archiving a session that is already archived
  // keeps its first archive time and count.
  if (metadata.archived == wasArchived) return;
  if (!metadata.archived) {
    metadata.archivedAt.reset();
    metadata.messageCount.reset();
    return;
  }
  metadata.archivedAt = platform::currentTimeMs();
  // Reads the whole history, which is acceptable because this runs on the worker and just on the
  // step into the archive.
  metadata.messageCount = countMessages(library, metadata);
}

// The last update wins, then the creation date. A row with neither gets the smallest value and so
// sorts last in a newest-first list: updated 500 and created 100 counts as 500.
int64_t sortDate(const SessionInfo& row) {
  return row.updatedAt.value_or(row.createdAt.value_or(std::numeric_limits<int64_t>::min()));
}

}  // namespace

// Runs work on the worker and then on the main executor. Since work runs on another thread, it
// captures copies of what it needs and must not read the store's fields. The callback receives
// both outcomes: error is null on success, and on failure result is still the default value, so
// error has to be tested before result is used.
template <class Result>
void SessionStore::onWorker(std::function<Result()> work,
                            std::function<void(SessionStore&, Result, std::exception_ptr)> then) {
  worker_->post([work = std::move(work), then = std::move(then), weak = weak_from_this(),
                 main = main_]() mutable {
    Result result{};
    std::exception_ptr error;
    try {
      result = work();
    } catch (...) {
      // Caught here so that a failure reaches the callback as a value and does not escape into the
      // worker's queue.
      error = std::current_exception();
    }
    // `then` moves on whole, so what it holds (a caller's reference to this store, say) is let
    // go on the main thread: the store released here would join its own worker.
    main.post([weak, then = std::move(then), result = std::move(result), error]() mutable {
      // If the store is gone by now, the callback is dropped without being called, and a done held
      // inside it does not run either.
      if (const auto self = weak.lock()) then(*self, std::move(result), error);
    });
  });
}

// The store must be owned by a shared_ptr: onWorker and the stop callbacks use weak_from_this,
// which would give an empty pointer for a store held any other way, and their results would be
// lost.
std::shared_ptr<SessionStore> SessionStore::create(agent::RuntimeBindings bindings,
                                                   MainExecutor main, SessionModels models) {
  return std::shared_ptr<SessionStore>(
      new SessionStore(std::move(bindings), std::move(main), std::move(models)));
}

SessionStore::SessionStore(agent::RuntimeBindings bindings, MainExecutor main,
                           SessionModels models)
    : bindings_(std::move(bindings)),
      main_(std::move(main)),
      models_(std::move(models)),
      worker_(std::make_unique<BackgroundQueue>()) {}

SessionStore::~SessionStore() = default;

std::optional<std::string> SessionStore::diagnosticMessage() const {
  const auto& diagnostics = diagnostics_.value();
  // Nothing to tell for an empty list. One problem is spelled out with its operation, path and
  // reason, while two or more are reduced to their count.
  if (diagnostics.empty()) return std::nullopt;
  if (diagnostics.size() > 1) {
    return fmt::format("Session list diagnostics: {} items could not be loaded",
                       diagnostics.size());
  }
  const auto& only = diagnostics.front();
  return fmt::format("Session list diagnostic: {} failed for {}: {}", only.operation, only.path,
                     only.reason);
}

// Replaces the rows with a fresh listing of every workspace. The rows are built and ordered on the
// worker, then given their running state and published on the main executor. A failed listing
// leaves the former rows and diagnostics in place and sets the error text.
void SessionStore::reload(Completion done) {
  isLoading_.set(true);
  struct Loaded {
    std::vector<SessionInfo> rows;
    Diagnostics diagnostics;
  };
  onWorker<Loaded>(
      [library = bindings_.sessionLibrary()] {
        auto listing = library->list(agent::SessionListOptions{});
        Loaded loaded{{}, std::move(listing.diagnostics)};
        loaded.rows.reserve(listing.sessions.size());
        for (auto& metadata : listing.sessions) {
          // A sub-agent's session is reached through its parent, never listed on its own.
          if (metadata.parentSessionId) continue;
          // Marked as not running for now, because the open sessions belong to the main side and
          // cannot be read from here; the callback below fills in the real state.
          loaded.rows.push_back(SessionInfo::fromMetadata(std::move(metadata), false));
        }
        // The library lists newest first already: the rows are large, and sorting them again
        // would move every one of them for nothing.
        const auto isNewer = [](const auto& left, const auto& right) {
          return sortDate(left) > sortDate(right);
        };
        if (!std::is_sorted(loaded.rows.begin(), loaded.rows.end(), isNewer)) {
          // Stable, so rows with equal dates keep the order in which the library listed them.
          std::stable_sort(loaded.rows.begin(), loaded.rows.end(), isNewer);
        }
        return loaded;
      },
      [done = std::move(done)](SessionStore& self, Loaded loaded, std::exception_ptr error) {
        if (error) {
          self.error_.set("reload failed: " + describe(error));
        } else {
          self.diagnostics_.set(std::move(loaded.diagnostics));
          // Asked at the moment of publishing, so a session opened or stopped while the listing
          // was under way shows its present state.
          for (auto& row : loaded.rows) row.running = self.openSessions_.contains(row.sessionId);
          self.setRows(std::move(loaded.rows));
          self.error_.set(std::nullopt);
        }
        // Cleared after success and failure alike, and before done, so that a caller in done
        // already sees the loading finished.
        self.isLoading_.set(false);
        if (done) done();
      });
}

// Returns copies of the rows whose folder equals cwd exactly, archived and deleted ones included;
// visibleSessions drops those two kinds.
std::vector<SessionInfo> SessionStore::sessions(const std::string& cwd) const {
  std::vector<SessionInfo> rows;
  for (const auto& row : sessions_.value()) {
    if (row.cwd == cwd) rows.push_back(row);
  }
  return rows;
}

std::vector<SessionInfo> SessionStore::visibleSessions(const std::string& cwd) const {
  auto rows = sessions(cwd);
  std::erase_if(rows, [](const auto& row) { return row.archived || row.deleted; });
  return rows;
}

std::set<std::string> SessionStore::sessionIds(const std::string& cwd) const {
  std::set<std::string> ids;
  for (const auto& row : sessions_.value()) {
    if (row.cwd == cwd) ids.insert(row.sessionId);
  }
  return ids;
}

// A folder added by hand stays in the workspace list even while no session row names it. Adding it
// twice has no effect.
void SessionStore::addWorkspace(const std::string& cwd) {
  if (std::find(manualWorkspaces_.begin(), manualWorkspaces_.end(), cwd) !=
      manualWorkspaces_.end()) {
    return;
  }
  manualWorkspaces_.push_back(cwd);
  recomputeWorkspaces();
}

// Drops the manual entry alone: the folder remains in the workspace list for as long as a row
// still names it.
void SessionStore::forgetManualWorkspace(const std::string& cwd) {
  std::erase(manualWorkspaces_, cwd);
  recomputeWorkspaces();
}

void SessionStore::setRows(std::vector<SessionInfo> rows) {
  // Published before the folders are worked out, because recomputeWorkspaces reads the rows back
  // from sessions_.
  sessions_.publish(SessionRows(std::move(rows)));
  recomputeWorkspaces();
}

// Lists each folder once, in order of first appearance, rows before manual entries: rows in A, B,
// A with manual folders B and C give A, B, C.
void SessionStore::recomputeWorkspaces() {
  std::vector<std::string> folders;
  // Thousands of rows share a few folders: each is looked up, not compared with every folder.
  std::unordered_set<std::string_view> seen;
  const auto take = [&](const std::string& folder) {
    // The set holds views into the strings of the rows and of manualWorkspaces_, which stay put
    // during this call. Views into folders would dangle when that vector grows and moves its
    // strings.
    if (seen.insert(folder).second) folders.push_back(folder);
  };
  for (const auto& row : sessions_.value()) take(row.cwd);
  for (const auto& folder : manualWorkspaces_) take(folder);
  workspaces_.set(std::move(folders));
}

void SessionStore::replaceRow(const agent::SessionMetadata& metadata) {
  // The published list is immutable, so the change is made on a copy that is then published as a
  // new list.
  std::vector<SessionInfo> rows = sessions_.value();
  const auto found = std::find_if(rows.begin(), rows.end(),
                                  [&](const auto& row) { return row.sessionId == metadata.id; });
  // A session without a row, such as a sub-agent's, is not added to the list by a metadata change.
  if (found == rows.end()) return;
  *found = SessionInfo::fromMetadata(metadata, openSessions_.contains(metadata.id));
  setRows(std::move(rows));
}

// Changes the flag of one row and nothing else; it neither opens nor stops a session. An id
// without a row is ignored.
void SessionStore::setRunning(const std::string& id, bool running) {
  std::vector<SessionInfo> rows = sessions_.value();
  const auto found =
      std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.sessionId == id; });
  if (found == rows.end()) return;
  found->running = running;
  // The folders are the same: opening a session in a long library does not walk them all.
  sessions_.publish(SessionRows(std::move(rows)));
}

// Gives none both for a session without a row and for a row with an empty folder. Callers that
// pass the result to lookUp then search every workspace.
std::optional<std::string> SessionStore::workspaceOf(const std::string& id) const {
  for (const auto& row : sessions_.value()) {
    if (row.sessionId == id) {
      return row.cwd.empty() ? std::nullopt : std::optional<std::string>(row.cwd);
    }
  }
  return std::nullopt;
}

std::shared_ptr<Session> SessionStore::liveSession(const std::string& id) const {
  const auto found = openSessions_.find(id);
  return found == openSessions_.end() ? nullptr : found->second;
}

// Returns the open session for the id, or makes one and registers it, so two calls in a row share
// one session. makeBindings is called just when a new one is needed, with the folder of its row or
// an empty string.
std::shared_ptr<Session> SessionStore::session(const std::string& id,
                                               const MakeBindings& makeBindings) {
  if (auto live = liveSession(id)) return live;
  const auto cwd = workspaceOf(id).value_or("");
  // A placeholder: the session reads its stored record when it starts.
  agent::SessionMetadata placeholder;
  placeholder.id = id;
  placeholder.cwd = cwd;
  placeholder.createdAt = platform::currentTimeMs();
  auto created = Session::create(makeBindings(cwd), std::move(placeholder), main_, models_);
  // Registered before the row is marked, and later rebuilds of the row take their running state
  // from this map.
  openSessions_.emplace(id, created);
  setRunning(id, true);
  return created;
}

// Takes the session out of the open ones at once, stops it, and calls next when the stop has
// finished. Without an open session next runs immediately, inside this call. It is called
// unchecked, so it must not be empty.
void SessionStore::stopThen(const std::string& id, Completion next) {
  const auto found = openSessions_.find(id);
  if (found == openSessions_.end()) {
    next();
    return;
  }
  // Moved out before the erase, which would otherwise drop the map's reference to the session and
  // leave found pointing at nothing.
  auto live = std::move(found->second);
  openSessions_.erase(found);
  auto& kept = stopping_[id];
  // The map keeps the session alive while it stops, now that openSessions_ no longer holds it. The
  // callback below removes the entry.
  kept = std::move(live);
  kept->stop([weak = weak_from_this(), id, next = std::move(next)] {
    // The store may be gone by the time the stop ends; next still runs, so each callback passed in
    // has to check for the store itself.
    if (const auto self = weak.lock()) self->stopping_.erase(id);
    next();
  });
}

void SessionStore::stopLiveSession(const std::string& id, Completion done) {
  // Wrapped because done may be empty, while stopThen calls what it is given without a check.
  stopThen(id, [done = std::move(done)] {
    if (done) done();
  });
  // The row reads as stopped right away, without waiting for the stop to finish; done is what
  // tells the caller of its end.
  setRunning(id, false);
}

void SessionStore::stopLiveSessions(const std::set<std::string>& ids) {
  for (const auto& id : ids) stopLiveSession(id);
}

void SessionStore::stopAllLiveSessions() {
  // The ids are copied first because stopThen erases from openSessions_, which would invalidate an
  // iterator walking it.
  std::vector<std::string> ids;
  for (const auto& [id, live] : openSessions_) ids.push_back(id);
  for (const auto& id : ids) stopThen(id, [] {});
  std::vector<SessionInfo> rows = sessions_.value();
  for (std::size_t index = 0; index < rows.size(); ++index) {
    if (!rows[index].running) continue;
    rows[index].running = false;
    setRows(rows);
  }
}

// Makes the stored session and writes the title and composer choices into its record as one worker
// task, then puts its row at the top. done receives the new id, or none when any of this failed.
void SessionStore::create(const std::string& cwd,
                          const std::optional<ComposerSelection>& selection,
                          const std::optional<std::string>& provisionalTitle,
                          std::function<void(const std::optional<std::string>& id)> done) {
  onWorker<agent::SessionMetadata>(
      [library = bindings_.sessionLibrary(), cwd, selection, provisionalTitle] {
        auto metadata = library->create(agent::SessionCreateOptions{cwd, {}, {}, {}}).metadata;
        metadata.name = provisionalTitle;
        if (selection) {
          // Without a chosen model the record keeps the model and route the library gave it, while
          // reasoning and sandbox mode are still taken from the selection.
          if (selection->model) {
            metadata.model = selection->model->id;
            metadata.route = selection->model->route;
          }
          metadata.reasoning = selection->reasoning;
          metadata.sandboxMode = std::string(toString(selection->sandboxMode));
        }
        try {
          library->updateMetadata(metadata);
        } catch (...) {
          // A failed create hands the prompt back; the session just made would otherwise list
          // as an empty, untitled one on the next start.
          try {
            // A failure of this cleanup is swallowed, so that the rethrow below passes on the
            // error of the metadata write, which is the one worth reporting.
            library->deleteSession(metadata, true);
          } catch (const std::exception&) {
          }
          throw;
        }
        return metadata;
      },
      [done = std::move(done)](SessionStore& self, agent::SessionMetadata metadata,
                               std::exception_ptr error) {
        if (error) {
          // Told for a person: the window shows it beside the prompt it hands back.
          self.error_.set("create failed: " + creationFailureWording(error));
          if (done) done(std::nullopt);
          return;
        }
        std::vector<SessionInfo> rows = self.sessions_.value();
        auto row = SessionInfo::fromMetadata(metadata, self.openSessions_.contains(metadata.id));
        // An id that already has a row is replaced in place, which keeps ids unique in the list; a
        // new one goes to the front, as rows run newest first.
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& existing) {
          return existing.sessionId == metadata.id;
        });
        if (found != rows.end()) {
          *found = std::move(row);
        } else {
          rows.insert(rows.begin(), std::move(row));
        }
        self.setRows(std::move(rows));
        self.error_.set(std::nullopt);
        if (done) done(metadata.id);
      });
}

// Removes one listed session: stops its run, moves its stored data, then drops its row. An id
// without a row finishes at once, with nothing stopped or removed.
void SessionStore::remove(const std::string& sessionId, Completion done) {
  const auto& rows = sessions_.value();
  const bool hasRow = std::any_of(rows.begin(), rows.end(),
                                  [&](const auto& row) { return row.sessionId == sessionId; });
  if (!hasRow) {
    if (done) done();
    return;
  }
  // Its run stops first: nothing may write into the folder while it moves to the trash.
  stopThen(sessionId, [weak = weak_from_this(), sessionId, done = std::move(done)] {
    if (const auto self = weak.lock()) self->removeStored(sessionId, done);
  });
}

// Builds the worker task and does not run it. The row's workspace is looked up now, on the
// caller's side, because the task itself may not read the rows.
std::function<std::optional<Diagnostics>()> SessionStore::deleteStored(const std::string& id,
                                                                       bool hard) const {
  // Looked up in the workspace its row names, as a start or a metadata change does: removing
  // one session does not read the records of every other. Only a listing of every workspace
  // speaks for the whole library's damage.
  return [library = bindings_.sessionLibrary(), id, workspace = workspaceOf(id), hard] {
    auto found = lookUp(*library, id, workspace);
    // A record that is no longer there is not an error: the task succeeds, and removeStored then
    // still takes the row out of the list.
    if (found.metadata) library->deleteSession(*found.metadata, hard);
    return workspace ? std::nullopt : std::optional<Diagnostics>(std::move(found.diagnostics));
  };
}

void SessionStore::removeStored(const std::string& id, Completion done) {
  onWorker<std::optional<Diagnostics>>(
      deleteStored(id, false),
      [id, done = std::move(done)](SessionStore& self, std::optional<Diagnostics> diagnostics,
                                   std::exception_ptr error) {
        if (error) {
          self.error_.set("remove failed: " + describe(error));
          // The run was already stopped before the removal was tried, so the row that remains must
          // not go on showing it as running.
          self.setRunning(id, false);
        } else {
          if (diagnostics) self.diagnostics_.set(std::move(*diagnostics));
          self.error_.set(std::nullopt);
          std::vector<SessionInfo> rows = self.sessions_.value();
          std::erase_if(rows, [&](const auto& row) { return row.sessionId == id; });
          self.setRows(std::move(rows));
        }
        if (done) done();
      });
}

// Removes a set of sessions one after another. done receives the whole set that was asked for,
// including ids that had no row or whose removal failed.
void SessionStore::remove(const std::set<std::string>& sessionIds, IdsCompletion done) {
  removeEach(std::vector<std::string>(sessionIds.begin(), sessionIds.end()), 0, sessionIds,
             std::move(done));
}

// Handles ids[next] and calls itself with next + 1 from the completion of that removal, so folders
// move one at a time. For three ids it is entered with next at 0, 1, 2 and finally 3, where done
// runs.
void SessionStore::removeEach(std::vector<std::string> ids, std::size_t next,
                              std::set<std::string> all, IdsCompletion done) {
  if (next == ids.size()) {
    if (done) done(all);
    return;
  }
  // Every run of the set has ended before any of their folders moves, not only the run of the
  // one moving next: a turn writes into the folder the sessions share, and a session whose row
  // is still listed may have been opened again since the last move.
  auto moveNext = [weak = weak_from_this(), ids = std::move(ids), next, all,
                   done = std::move(done)] {
    const auto self = weak.lock();
    if (!self) return;
    self->remove(ids[next], [weak, ids, next, all, done] {
      if (const auto store = weak.lock()) store->removeEach(ids, next + 1, all, done);
    });
  };
  stopEachThen(all, std::move(moveNext));
}

void SessionStore::stopEachThen(const std::set<std::string>& ids, Completion next) {
  // Collected before any stop begins, since each stopThen changes the map being read here.
  std::vector<std::string> open;
  for (const auto& [id, live] : openSessions_) {
    if (ids.contains(id)) open.push_back(id);
  }
  if (open.empty()) {
    next();
    return;
  }
  // Set to the full number before the first stop, so a stop that finishes at once cannot bring it
  // to zero early. With three open sessions it goes 3, 2, 1, 0 and next runs once, on the last.
  auto remaining = std::make_shared<std::size_t>(open.size());
  const Completion counted = [remaining, next = std::move(next)] {
    if (--*remaining == 0) next();
  };
  for (const auto& id : open) stopThen(id, counted);
}

// Removes the sessions listed in the folder, archived ones included, and afterwards the manual
// entry. If a removal failed, its row remains and so keeps the folder in the workspace list.
void SessionStore::removeWorkspace(const std::string& cwd, IdsCompletion done) {
  remove(sessionIds(cwd), [weak = weak_from_this(), cwd, done = std::move(done)](
                              const std::set<std::string>& ids) {
    if (const auto self = weak.lock()) self->forgetManualWorkspace(cwd);
    if (done) done(ids);
  });
}

// Takes rows out of the published list without touching the library or open sessions, so a later
// reload brings back those still stored.
void SessionStore::applyLocalRemoval(const std::set<std::string>& sessionIds) {
  std::vector<SessionInfo> rows = sessions_.value();
  std::erase_if(rows, [&](const auto& row) { return sessionIds.contains(row.sessionId); });
  setRows(std::move(rows));
}

// Deletes with the hard flag set and, unlike remove, also works for a session without a row. A
// failed deletion goes to done and leaves the error text alone.
void SessionStore::deleteSession(const std::string& id,
                                 std::function<void(std::exception_ptr error)> done) {
  stopThen(id, [weak = weak_from_this(), id, done = std::move(done)] {
    const auto self = weak.lock();
    if (!self) return;
    self->onWorker<std::optional<Diagnostics>>(
        self->deleteStored(id, true),
        [done](SessionStore& store, std::optional<Diagnostics> diagnostics,
               std::exception_ptr error) {
          if (error) {
            if (done) done(error);
            return;
          }
          if (diagnostics) store.diagnostics_.set(std::move(*diagnostics));
          // Lists afresh after the deletion. done gets null even if this reload fails, as the
          // deletion itself succeeded; the reload reports its own failure in the error text.
          store.reload([done] {
            if (done) done(nullptr);
          });
        });
  });
}

// Common path of the metadata setters below: finds the record, applies change, writes it and
// refreshes the row. change runs on the worker, so it must own its values and not refer to the
// caller's variables.
void SessionStore::updateMetadata(const std::string& id, Change change, Completion done) {
  struct Updated {
    // Only a listing of every workspace speaks for the whole library's damage.
    std::optional<Diagnostics> diagnostics;
    std::optional<agent::SessionMetadata> written;
  };
  // Looked up among its own workspace's sessions when its row names one, as a session's start
  // does: a title or pin change does not read the records of every other session. A record's
  // workspace never changes; a session with no row (a sub-agent's) is looked for everywhere.
  // Read and written in one task of the one worker: updates of a session never overlap.
  onWorker<Updated>(
      [library = bindings_.sessionLibrary(), id, workspace = workspaceOf(id),
       change = std::move(change)] {
        auto found = lookUp(*library, id, workspace);
        Updated updated{std::nullopt, std::nullopt};
        if (!workspace) updated.diagnostics = std::move(found.diagnostics);
        // With no such record nothing is written: the row and the error text stay as they are, and
        // done is still called.
        if (!found.metadata) return updated;
        // Kept from before the change, since recordArchiveChange needs both states to tell whether
        // the session entered or left the archive.
        const bool wasArchived = found.metadata->archived;
        change(*found.metadata);
        recordArchiveChange(*library, wasArchived, *found.metadata);
        library->updateMetadata(*found.metadata);
        updated.written = std::move(found.metadata);
        return updated;
      },
      [done = std::move(done)](SessionStore& self, Updated updated, std::exception_ptr error) {
        if (error) {
          self.error_.set("metadata update failed: " + describe(error));
        } else {
          if (updated.diagnostics) self.diagnostics_.set(std::move(*updated.diagnostics));
          if (updated.written) {
            self.replaceRow(*updated.written);
            self.error_.set(std::nullopt);
          }
        }
        if (done) done();
      });
}

void SessionStore::updateTitle(const std::string& id, const std::string& title,
                               Completion done) {
  updateMetadata(id, [title](auto& metadata) { metadata.name = title; }, std::move(done));
}

void SessionStore::updatePinned(const std::string& id, bool pinned, Completion done) {
  updateMetadata(id, [pinned](auto& metadata) { metadata.pinned = pinned; }, std::move(done));
}

void SessionStore::updateStarred(const std::string& id, bool starred, Completion done) {
  updateMetadata(id, [starred](auto& metadata) { metadata.starred = starred; }, std::move(done));
}

void SessionStore::updateArchived(const std::string& id, bool archived, Completion done) {
  updateMetadata(
      id, [archived](auto& metadata) { metadata.archived = archived; }, std::move(done));
}

// Writes model and route in one update, so the record is not stored with the model of one choice
// and the route of another.
void SessionStore::updateModelPreference(const std::string& id, const std::string& model,
                                         const std::string& route, Completion done) {
  updateMetadata(
      id,
      [model, route](auto& metadata) {
        metadata.model = model;
        metadata.route = route;
      },
      std::move(done));
}

void SessionStore::updateReasoning(const std::string& id, agent::ReasoningLevel reasoning,
                                   Completion done) {
  updateMetadata(
      id, [reasoning](auto& metadata) { metadata.reasoning = reasoning; }, std::move(done));
}

void SessionStore::updateSandboxMode(const std::string& id, SandboxMode sandboxMode,
                                     Completion done) {
  updateMetadata(
      id,
      [sandboxMode](auto& metadata) { metadata.sandboxMode = std::string(toString(sandboxMode)); },
      std::move(done));
}

void SessionStore::applyMetaPatch(const std::string& sessionId, const SessionMetaPatch& patch,
                                  Completion done) {
  updateMetadata(sessionId, [patch](auto& metadata) { patch.applyTo(metadata); }, std::move(done));
}

// Patches the sessions that have a row in the folder at this moment; rows that appear while the
// chain runs are not included.
void SessionStore::applyWorkspaceMetaPatch(const std::string& cwd, const SessionMetaPatch& patch,
                                           Completion done) {
  const auto ids = sessionIds(cwd);
  patchEach(std::vector<std::string>(ids.begin(), ids.end()), 0, patch, std::move(done));
}

// Starts each patch from the completion of the one before. That completion also comes after a
// failed update, so one bad record does not hold up the rest.
void SessionStore::patchEach(std::vector<std::string> ids, std::size_t next,
                             SessionMetaPatch patch, Completion done) {
  if (next == ids.size()) {
    if (done) done();
    return;
  }
  // Copied out before ids is moved into the callback, as both happen within the one call below.
  const auto id = ids[next];
  applyMetaPatch(id, patch,
                 [weak = weak_from_this(), ids = std::move(ids), next, patch,
                  done = std::move(done)] {
                   if (const auto self = weak.lock()) self->patchEach(ids, next + 1, patch, done);
                 });
}

}  // namespace brivel::runtime
