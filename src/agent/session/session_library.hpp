#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "agent/session/session_create_options.hpp"
#include "agent/session/session_fork_options.hpp"
#include "agent/session/session_list_options.hpp"
#include "agent/session/session_list_result.hpp"
#include "agent/session/session_metadata.hpp"

namespace brivel::agent {

class SessionManager;

/// A session handed out by the library: its record and a manager over its stored entries,
/// ready for reading and appending. The receiver owns the manager; the library keeps none.
struct ManagedSession {
  SessionMetadata metadata;
  std::shared_ptr<SessionManager> manager;
};

/// The keeper of all stored sessions. Implementations serialise their operations and may be
/// called from any thread, but every call blocks on I/O: never call one from the UI thread.
///
/// Every operation but list may fail with SessionLibraryError or with an error passed on
/// unchanged from the file system, the JSON reader, the entry store or the session manager.
class SessionLibrary {
 public:
  virtual ~SessionLibrary() = default;

  /// A new, empty, already stored session whose record carries its filePath.
  virtual ManagedSession create(const SessionCreateOptions& options) = 0;
  /// A manager loaded with the stored entries of a session made by this library; the manager
  /// keeps `metadata` as given.
  virtual std::shared_ptr<SessionManager> open(const SessionMetadata& metadata) = 0;
  /// The stored sessions, newest first; what cannot be read becomes a diagnostic.
  virtual SessionListResult list(const SessionListOptions& options) = 0;
  /// Stores the descriptive fields (name, summary, tags, flags, agent, model, route,
  /// reasoning level, sandbox mode) so that later listings give them back.
  virtual void updateMetadata(const SessionMetadata& metadata) = 0;
  /// Removes the session from later listings: set aside when `hard` is false, erased otherwise.
  virtual void deleteSession(const SessionMetadata& metadata, bool hard) = 0;
  /// A new session holding a copy of the source's entries up to `entryId` (all when absent).
  virtual ManagedSession fork(const SessionMetadata& source,
                              const std::optional<std::string>& entryId,
                              const SessionForkOptions& options) = 0;
  /// A new session read from one JSON Lines file of a header and entries.
  virtual ManagedSession importFile(const std::filesystem::path& file) = 0;
};

}  // namespace brivel::agent
