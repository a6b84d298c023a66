#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agent/session/session_library.hpp"

namespace brivel::agent {

class InMemoryAgentHistoryStore;

/// The session library without a disk: every session's record and history live in this object
/// and go with it. Sessions are named as the file library names them (same ids, same root
/// names), but a session's filePath is the relative session path "<encoded cwd>/<root name>",
/// and nothing is ever nested, written or set aside. Only importFile reads a file.
///
/// Any thread may call it: one private mutex guards the two tables, and a session becomes
/// visible to list and open only once it is complete. Every manager handed out for one session
/// works on the same kept history, so a later open sees what earlier managers appended.
class InMemorySessionLibrary final : public SessionLibrary {
 public:
  InMemorySessionLibrary();
  ~InMemorySessionLibrary() override;
  InMemorySessionLibrary(const InMemorySessionLibrary&) = delete;
  InMemorySessionLibrary& operator=(const InMemorySessionLibrary&) = delete;

  /// `parentSessionPath` is not used: no session is placed inside another.
  ManagedSession create(const SessionCreateOptions& options) override;
  /// Fails with missingFilePath without a filePath, and with emptySource when no history is
  /// kept under it. The kept record is not consulted.
  std::shared_ptr<SessionManager> open(const SessionMetadata& metadata) override;
  /// Every kept record, deleted and archived ones included; with a `cwd` only records whose
  /// cwd is exactly that text. Newest first; never any diagnostics.
  SessionListResult list(const SessionListOptions& options) override;
  /// Replaces the kept record whole, filePath included. Fails with emptySource when no record
  /// is kept under the metadata's id.
  void updateMetadata(const SessionMetadata& metadata) override;
  /// Forgets the history under the filePath and the record under the id, whatever `hard`
  /// says; without a filePath nothing happens.
  void deleteSession(const SessionMetadata& metadata, bool hard) override;
  /// A source without a filePath, or with no history kept under it, fails with emptySource.
  /// A failed copy registers nothing.
  ManagedSession fork(const SessionMetadata& source, const std::optional<std::string>& entryId,
                      const SessionForkOptions& options) override;
  /// The file's "cwd" must be an absolute path, as in the file library.
  ManagedSession importFile(const std::filesystem::path& file) override;

  /// The history kept under a session path; null when there is none.
  [[nodiscard]] std::shared_ptr<InMemoryAgentHistoryStore> history(
      const std::string& sessionPath) const;

  /// "<encoded cwd>/<root name>": exactly one "/", never a leading one.
  [[nodiscard]] static std::string sessionPath(int64_t timestampMs, std::string_view uuid,
                                               std::string_view cwd);
  /// "memory://<session path>/agent-history": names a history; nothing ever opens it.
  [[nodiscard]] static std::filesystem::path historyRoot(std::string_view sessionPath);

 private:
  /// A session made but not yet registered.
  struct NewSession {
    SessionMetadata metadata;
    std::shared_ptr<InMemoryAgentHistoryStore> history;
  };

  [[nodiscard]] static NewSession makeSession(const std::string& cwd);
  /// Makes the session visible, then builds its manager; a manager that fails to build leaves
  /// the session registered.
  [[nodiscard]] ManagedSession registerSession(NewSession session);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<InMemoryAgentHistoryStore>> store_;
  /// Ordered by id so that records created within one millisecond list in a fixed order.
  std::map<std::string, SessionMetadata> metaStore_;
};

}  // namespace brivel::agent
