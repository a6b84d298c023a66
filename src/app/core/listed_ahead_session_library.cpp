/*
 * Starts one listing of the stored sessions in the constructor and hands it to the first list()
 * call without a cwd. The future in ahead_ is the only handle on that listing: list() takes it,
 * and the methods that change sessions discard it before they pass the call on, both under the
 * mutex.
 */
#include "app/core/listed_ahead_session_library.hpp"

#include <utility>

namespace brivel::app {

ListedAheadSessionLibrary::ListedAheadSessionLibrary(std::shared_ptr<agent::SessionLibrary> library)
    : library_(std::move(library)) {
  std::promise<agent::SessionListResult> listed;
  // Taken before the promise moves into the thread, as a moved-from promise has no future to give.
  ahead_ = listed.get_future();
  // The library's listing never fails; were it to, the error reaches the caller of list()
  // through the future.
  reader_ = std::jthread([library = library_, listed = std::move(listed)]() mutable {
    try {
      listed.set_value(library->list(agent::SessionListOptions{}));
    } catch (...) {
      listed.set_exception(std::current_exception());
    }
  });
}

// Emptying ahead_ under the lock gives the future to a single caller. The lock is released before
// list() waits on it, so a slow read does not hold up the methods that change sessions.
std::optional<std::future<agent::SessionListResult>> ListedAheadSessionLibrary::takeAhead() {
  const std::scoped_lock lock(mutex_);
  return std::exchange(ahead_, std::nullopt);
}

// The reader runs on and its result is dropped; destroying a future that came from a promise does
// not wait for it.
void ListedAheadSessionLibrary::setAsideAhead() {
  const std::scoped_lock lock(mutex_);
  ahead_.reset();
}

agent::SessionListResult ListedAheadSessionLibrary::list(const agent::SessionListOptions& options) {
  if (!options.cwd) {
    if (auto ahead = takeAhead()) return ahead->get();
  }
  return library_->list(options);
}

agent::ManagedSession ListedAheadSessionLibrary::create(
    const agent::SessionCreateOptions& options) {
  // Before the change, not after: a list() running in between could otherwise return sessions read
  // before it.
  setAsideAhead();
  return library_->create(options);
}

std::shared_ptr<agent::SessionManager> ListedAheadSessionLibrary::open(
    const agent::SessionMetadata& metadata) {
  return library_->open(metadata);
}

void ListedAheadSessionLibrary::updateMetadata(const agent::SessionMetadata& metadata) {
  setAsideAhead();
  library_->updateMetadata(metadata);
}

void ListedAheadSessionLibrary::deleteSession(const agent::SessionMetadata& metadata, bool hard) {
  setAsideAhead();
  library_->deleteSession(metadata, hard);
}

agent::ManagedSession ListedAheadSessionLibrary::fork(const agent::SessionMetadata& source,
                                                      const std::optional<std::string>& entryId,
                                                      const agent::SessionForkOptions& options) {
  setAsideAhead();
  return library_->fork(source, entryId, options);
}

agent::ManagedSession ListedAheadSessionLibrary::importFile(const std::filesystem::path& file) {
  setAsideAhead();
  return library_->importFile(file);
}

}  // namespace brivel::app
