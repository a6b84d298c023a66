/*
 * Carries out the sidebar's changes by passing them to the session store, and moves the window to
 * the welcome screen when it shows an affected session. Archiving and deleting first leave the
 * session, then stop its live run, then write the flag; undoing either writes at once. What
 * follows a stop or a removal reaches the store or these actions through weak pointers, since
 * either may be gone by then.
 */
#include "app/core/sidebar_actions.hpp"

#include <utility>

#include "app_runtime/sessions/session_meta_patch.hpp"
#include "app_runtime/sessions/session_store.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::app {

SidebarActions::SidebarActions(std::shared_ptr<runtime::SessionStore> store,
                               std::function<AppDestination()> destination,
                               std::function<void(const AppDestination&)> navigate)
    : store_(std::move(store)),
      destination_(std::move(destination)),
      navigate_(std::move(navigate)),
      self_(std::make_shared<const SidebarActions*>(this)) {}

SidebarActions::Completion SidebarActions::guarded(
    std::function<void(const SidebarActions&)> then) const {
  // No lasting strong copy of self_ is handed out, so lock() fails once this object is destroyed
  // and `then` is skipped.
  return [weak = std::weak_ptr<const SidebarActions*>(self_), then = std::move(then)] {
    if (const auto self = weak.lock()) then(**self);
  };
}

void SidebarActions::leaveIfShowing(const std::set<std::string>& ids) const {
  const auto shown = destination_().activeSessionId();
  if (shown && ids.contains(*shown)) navigate_(AppDestination::welcome());
}

void SidebarActions::setSessionTitle(const std::string& id, std::string_view title,
                                     Completion done) {
  const auto trimmed = platform::trimWhitespace(title);
  if (trimmed.empty()) {
    // `done` still runs although nothing was written, so a caller waiting for it can go on.
    if (done) done();
    return;
  }
  store_->updateTitle(id, std::string(trimmed), std::move(done));
}

void SidebarActions::setSessionPinned(const std::string& id, bool pinned, Completion done) {
  store_->updatePinned(id, pinned, std::move(done));
}

void SidebarActions::stopThenWrite(const std::string& id, std::function<void()> write) {
  // The run may still append to the session's files; the flag is written after it has ended.
  store_->stopLiveSession(id, [weak = std::weak_ptr<runtime::SessionStore>(store_),
                               write = std::move(write)] {
    // The callers' `write` holds a raw store pointer, so it must not run once the store is gone.
    if (weak.lock()) write();
  });
}

void SidebarActions::setSessionArchived(const std::string& id, bool archived, Completion done) {
  if (!archived) {
    store_->updateArchived(id, false, std::move(done));
    return;
  }
  leaveIfShowing({id});
  // The raw pointer is used only behind the check in stopThenWrite(). Capturing a shared_ptr here
  // would keep the store alive for as long as the stop is pending.
  stopThenWrite(id, [store = store_.get(), id, done = std::move(done)] {
    store->updateArchived(id, true, done);
  });
}

void SidebarActions::setSessionDeleted(const std::string& id, bool deleted, Completion done) {
  const runtime::SessionMetaPatch patch{.deleted = deleted};
  if (!deleted) {
    store_->applyMetaPatch(id, patch, std::move(done));
    return;
  }
  leaveIfShowing({id});
  stopThenWrite(id, [store = store_.get(), id, patch, done = std::move(done)] {
    store->applyMetaPatch(id, patch, done);
  });
}

void SidebarActions::archiveWorkspace(const std::string& cwd, Completion done) {
  const auto ids = store_->sessionIds(cwd);
  if (ids.empty()) {
    // Nothing to stop or mark: only the hand-added folder goes.
    store_->forgetManualWorkspace(cwd);
    if (done) done();
    return;
  }
  leaveIfShowing(ids);
  // One count for each stop and one for this call: two sessions start it at 3. The direct
  // afterStops() call below the loop gives up the extra one, so stops that finish at once cannot
  // reach zero before all of them are requested. The counter is shared because each stop gets its
  // own copy of the callback.
  auto remaining = std::make_shared<std::size_t>(ids.size() + 1);
  auto afterStops = [weak = std::weak_ptr<runtime::SessionStore>(store_), cwd, ids, remaining,
                     done = std::move(done), then = guarded([ids](const SidebarActions& self) {
                       self.leaveIfShowing(ids);
                     })] {
    if (--*remaining != 0) return;
    const auto store = weak.lock();
    if (!store) return;
    // Applied once for the whole folder, after the last stop. The folder is forgotten only when
    // this write reports its end.
    store->applyWorkspaceMetaPatch(cwd, runtime::SessionMetaPatch{.archived = true},
                                   [weak, cwd, then, done] {
                                     if (const auto live = weak.lock()) {
                                       live->forgetManualWorkspace(cwd);
                                     }
                                     // The user may have opened one of these sessions again while
                                     // the stops were awaited, so the window is checked a second
                                     // time.
                                     then();
                                     if (done) done();
                                   });
  };
  for (const auto& id : ids) store_->stopLiveSession(id, afterStops);
  afterStops();
}

void SidebarActions::removeWorkspace(const std::string& cwd, Completion done) {
  store_->removeWorkspace(
      cwd, [weak = std::weak_ptr<const SidebarActions*>(self_),
            done = std::move(done)](const std::set<std::string>& ids) {
        if (const auto self = weak.lock()) (*self)->leaveIfShowing(ids);
        if (done) done();
      });
}

}  // namespace brivel::app
