#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/messages/reasoning_level.hpp"
#include "agent/runtime/runtime_bindings.hpp"
#include "agent/session/session_library_diagnostic.hpp"
#include "agent/session/session_list_result.hpp"
#include "agent/session/session_metadata.hpp"
#include "app_runtime/models/composer_selection.hpp"
#include "app_runtime/models/sandbox_mode.hpp"
#include "app_runtime/sessions/session_info.hpp"
#include "app_runtime/sessions/session_meta_patch.hpp"
#include "app_runtime/sessions/session_rows.hpp"
#include "app_runtime/sessions/session_models.hpp"
#include "app_runtime/support/main_executor.hpp"
#include "app_runtime/support/observable.hpp"

namespace brivel::runtime {

class BackgroundQueue;
class Session;

/// The app's library of stored sessions: the rows of every top-level session (newest first),
/// the workspace folders, and the live Session of each opened session.
///
/// One per process, made by create() and held by shared_ptr. Every member is called on the
/// main thread, where the observable state lives; the session library is called on one worker
/// of the store, one operation at a time, so two metadata updates of a session (a rename and a
/// pin in quick succession) each read what the other wrote and both stay. Operations report
/// their failures in `error` ("<operation> failed: <text>"), which the next success clears;
/// `done` callbacks run on the main thread when an operation has ended.
///
/// Removing or deleting a session, or stopping it, first stops its live Session (the running
/// turn aborted and awaited, its extensions deactivated), so no files move under a live run.
class SessionStore : public std::enable_shared_from_this<SessionStore> {
 public:
  using Completion = std::function<void()>;
  using MakeBindings = std::function<agent::RuntimeBindings(const std::string& cwd)>;
  using IdsCompletion = std::function<void(const std::set<std::string>& ids)>;

  /// `bindings` gives the store its session library; `models` is handed to every live session.
  [[nodiscard]] static std::shared_ptr<SessionStore> create(agent::RuntimeBindings bindings,
                                                            MainExecutor main,
                                                            SessionModels models = {});
  ~SessionStore();

  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

  /// Every assignment notifies (rows have no equality) and recomputes `workspaces`.
  [[nodiscard]] const Observable<SessionRows>& sessions() const { return sessions_; }
  /// The folders of the rows, newest session first, then the hand-added ones in order.
  [[nodiscard]] const Observable<std::vector<std::string>>& workspaces() const {
    return workspaces_;
  }
  [[nodiscard]] const Observable<bool>& isLoading() const { return isLoading_; }
  [[nodiscard]] const Observable<std::optional<std::string>>& error() const { return error_; }
  [[nodiscard]] const Observable<std::vector<agent::SessionLibraryDiagnostic>>& diagnostics()
      const {
    return diagnostics_;
  }
  /// "Session list diagnostic: <operation> failed for <path>: <reason>" for one,
  /// "Session list diagnostics: <n> items could not be loaded" for more; none without.
  [[nodiscard]] std::optional<std::string> diagnosticMessage() const;

  /// Lists the library and replaces the rows; a failure keeps them ("reload failed: ").
  void reload(Completion done = {});

  [[nodiscard]] std::vector<SessionInfo> sessions(const std::string& cwd) const;
  /// The rows of `cwd` that are neither archived nor deleted.
  [[nodiscard]] std::vector<SessionInfo> visibleSessions(const std::string& cwd) const;
  [[nodiscard]] std::set<std::string> sessionIds(const std::string& cwd) const;
  void addWorkspace(const std::string& cwd);
  void forgetManualWorkspace(const std::string& cwd);

  // Live sessions.
  [[nodiscard]] std::shared_ptr<Session> liveSession(const std::string& id) const;
  /// The live session of `id`, made (not started) on first request with bindings for its
  /// row's folder; its row shows running.
  std::shared_ptr<Session> session(const std::string& id, const MakeBindings& makeBindings);
  /// Stops and forgets the live session; the row no longer shows running. `done` runs once the
  /// session has stopped.
  void stopLiveSession(const std::string& id, Completion done = {});
  void stopLiveSessions(const std::set<std::string>& ids);
  void stopAllLiveSessions();

  /// Creates a stored session in `cwd` with the title and the composer's choice; `done` gets
  /// its id, or none on failure ("create failed: ").
  void create(const std::string& cwd, const std::optional<ComposerSelection>& selection,
              const std::optional<std::string>& provisionalTitle,
              std::function<void(const std::optional<std::string>& id)> done = {});
  /// Moves a session that has a row into the library's trash, after stopping its live session;
  /// drops its row ("remove failed: " keeps row and session).
  void remove(const std::string& sessionId, Completion done = {});
  /// One after another, each move only once every live session among them has stopped; `done`
  /// gets the ids given, whatever each outcome.
  void remove(const std::set<std::string>& sessionIds, IdsCompletion done = {});
  /// Removes every session of the folder and forgets the hand-added folder.
  void removeWorkspace(const std::string& cwd, IdsCompletion done = {});
  /// Drops the rows only: no library call, no live session touched.
  void applyLocalRemoval(const std::set<std::string>& sessionIds);
  /// Erases the session's folder, after stopping its live session, then reloads. `done` gets
  /// the failure (nothing is recorded in `error`), or null.
  void deleteSession(const std::string& id,
                     std::function<void(std::exception_ptr error)> done = {});

  // Metadata updates, each a read of the stored record and a write of it whole.
  void updateTitle(const std::string& id, const std::string& title, Completion done = {});
  void updatePinned(const std::string& id, bool pinned, Completion done = {});
  void updateStarred(const std::string& id, bool starred, Completion done = {});
  void updateArchived(const std::string& id, bool archived, Completion done = {});
  void updateModelPreference(const std::string& id, const std::string& model,
                             const std::string& route, Completion done = {});
  void updateReasoning(const std::string& id, agent::ReasoningLevel reasoning,
                       Completion done = {});
  void updateSandboxMode(const std::string& id, SandboxMode sandboxMode, Completion done = {});
  void applyMetaPatch(const std::string& sessionId, const SessionMetaPatch& patch,
                      Completion done = {});
  void applyWorkspaceMetaPatch(const std::string& cwd, const SessionMetaPatch& patch,
                               Completion done = {});

 private:
  SessionStore(agent::RuntimeBindings bindings, MainExecutor main, SessionModels models);

  using Change = std::function<void(agent::SessionMetadata& metadata)>;
  void updateMetadata(const std::string& id, Change change, Completion done);
  /// Runs `work` on the worker and `then` with its outcome on the main thread, if the store
  /// still exists.
  template <class Result>
  void onWorker(std::function<Result()> work,
                std::function<void(SessionStore&, Result, std::exception_ptr)> then);

  /// Stops the live session of `id` (if any) and keeps it until it has stopped; then `next`.
  void stopThen(const std::string& id, Completion next);
  /// Stops the live session of each of `ids` as stopThen does; `next` once all have stopped.
  void stopEachThen(const std::set<std::string>& ids, Completion next);
  /// The worker's part of removing (`hard`: erasing) the stored session `id`: its record found
  /// and handed to the library; the listing's diagnostics when it covered every workspace.
  [[nodiscard]] std::function<std::optional<std::vector<agent::SessionLibraryDiagnostic>>()>
  deleteStored(const std::string& id, bool hard) const;
  void removeStored(const std::string& id, Completion done);
  void removeEach(std::vector<std::string> ids, std::size_t next, std::set<std::string> all,
                  IdsCompletion done);
  void patchEach(std::vector<std::string> ids, std::size_t next, SessionMetaPatch patch,
                 Completion done);
  void setRows(std::vector<SessionInfo> rows);
  void replaceRow(const agent::SessionMetadata& metadata);
  void setRunning(const std::string& id, bool running);
  /// The workspace its row names; none without a row or when the row names none.
  [[nodiscard]] std::optional<std::string> workspaceOf(const std::string& id) const;
  void recomputeWorkspaces();

  const agent::RuntimeBindings bindings_;
  const MainExecutor main_;
  const SessionModels models_;
  Observable<SessionRows> sessions_;
  Observable<std::vector<std::string>> workspaces_;
  Observable<bool> isLoading_{false};
  Observable<std::optional<std::string>> error_;
  Observable<std::vector<agent::SessionLibraryDiagnostic>> diagnostics_;
  std::map<std::string, std::shared_ptr<Session>> openSessions_;
  // Sessions taken out of openSessions_ that are still stopping; kept alive until they have.
  std::map<std::string, std::shared_ptr<Session>> stopping_;
  std::vector<std::string> manualWorkspaces_;
  // Last: its thread is joined before the state its results are posted into goes.
  std::unique_ptr<BackgroundQueue> worker_;
};

}  // namespace brivel::runtime
