#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/session/session_library.hpp"
#include "agent/session/session_library_diagnostic.hpp"
#include "agent/session/session_listing_cache.hpp"

namespace brivel::agent {

class AgentHistoryStore;
struct AppSessionMetadataDocument;
struct SessionHeader;

/// The session library on disk: one directory per session under `root`, grouped by workspace
/// (root/<workspace>/<yyyyMMdd_HHmmss_uuid>, children of a session in its "children"
/// directory, soft-deleted sessions in root/.trash). It keeps nothing but its root, so every
/// operation reads the disk afresh; any thread may call it, and several instances over one root
/// do not collide because every new session directory has a unique name made first.
///
/// Sessions that create, fork and import make are built in a hidden directory beside their final
/// place and moved there only when complete, so a failure leaves nothing that a listing shows.
/// One left by a process killed midway is removed by the next listing of its workspace (creates
/// and imports) or the next opening of its source (forks and creates among a session's
/// children); one still being filled is left alone (StagedSession).
class FileSessionLibrary final : public SessionLibrary {
 public:
  /// Entries per segment file of every history the library opens.
  static constexpr int64_t kMaxEntriesPerSegment = 1000;

  /// `root` defaults to the current user's sessions root; an existing one wider than 0700 is
  /// narrowed (see history_files::narrowPrivateDirectory).
  FileSessionLibrary();
  explicit FileSessionLibrary(std::filesystem::path root);

  ManagedSession create(const SessionCreateOptions& options) override;
  /// Fails with sessionNotFound, creating nothing, when the directory or its "manifest.json"
  /// has gone.
  std::shared_ptr<SessionManager> open(const SessionMetadata& metadata) override;
  /// Never fails. With a `cwd` only sessions whose stored cwd is exactly that text are given.
  SessionListResult list(const SessionListOptions& options) override;
  /// Rewrites "metadata.json" whole; "manifest.json" is never rewritten. Only session
  /// directories inside the root are touched (outsideLibrary otherwise).
  void updateMetadata(const SessionMetadata& metadata) override;
  /// Soft: moved into root/.trash as "<name>_<UTC stamp without ':'>"; hard: removed. Without
  /// a filePath nothing happens; a path that is no session directory of this root is refused.
  void deleteSession(const SessionMetadata& metadata, bool hard) override;
  ManagedSession fork(const SessionMetadata& source, const std::optional<std::string>& entryId,
                      const SessionForkOptions& options) override;
  /// The file's "cwd" must be an absolute path; the session lands in that workspace.
  ManagedSession importFile(const std::filesystem::path& file) override;

  [[nodiscard]] const std::filesystem::path& root() const noexcept { return root_; }

  /// "yyyyMMdd_HHmmss_<uuid in lower case>" of an instant in UTC: 52 characters.
  [[nodiscard]] static std::string sessionRootName(int64_t timestampMs, std::string_view uuid);
  /// True for a name of that form.
  [[nodiscard]] static bool isSessionRootName(std::string_view name);
  /// The directory of a session's entry store.
  [[nodiscard]] static std::filesystem::path agentHistoryRoot(
      const std::filesystem::path& sessionRoot);
  /// Where a new session lies: among the children of `parentSessionPath` when that absolute
  /// path holds a "manifest.json", otherwise in the workspace directory of `cwd`
  /// (workspaceDirectory). Creates nothing.
  [[nodiscard]] static std::filesystem::path sessionRoot(
      int64_t timestampMs, std::string_view uuid, std::string_view cwd,
      const std::optional<std::string>& parentSessionPath,
      const std::filesystem::path& sessionsRoot);
  /// The directory of one workspace's sessions: Paths::sessionDir, unless the encoded name
  /// passes the file system's 255-byte limit; then its start, "-" and a hash of the whole cwd
  /// (the full cwd stays in each session's manifest, by which listings filter).
  [[nodiscard]] static std::filesystem::path workspaceDirectory(
      std::string_view cwd, const std::filesystem::path& sessionsRoot);
  /// True when `text` holds a byte below 0x20 or DEL. Such a path cannot name a workspace:
  /// the system cuts a path at a NUL, so the directory acted on would not be the one named.
  [[nodiscard]] static bool hasControlCharacter(std::string_view text);
  /// Refuses, with invalidWorkingDirectory, a working directory from an imported file that is
  /// not absolute or holds a control character.
  static void checkImportedWorkingDirectory(std::string_view cwd);
  /// An error-severity diagnostic whose reason is the error's description.
  [[nodiscard]] static SessionLibraryDiagnostic diagnostic(std::string_view operation,
                                                           std::string_view path,
                                                           const std::exception& error);

 private:
  [[nodiscard]] static std::optional<std::filesystem::path> attachedChildrenDir(
      const std::optional<std::string>& parentSessionPath);
  /// The record of a session just made: no name, no tags, every flag false.
  [[nodiscard]] static SessionMetadata newSessionMetadata(const std::string& id,
                                                          const std::string& cwd,
                                                          int64_t createdAt,
                                                          const std::filesystem::path& directory);
  [[nodiscard]] static SessionMetadata metadata(const SessionHeader& header,
                                                const AppSessionMetadataDocument& document,
                                                const std::filesystem::path& root);

  void writeAppManifest(const SessionHeader& header, const std::filesystem::path& root);
  void writeAppMetadata(const AppSessionMetadataDocument& document,
                        const std::filesystem::path& root);
  /// The documents of the session directory `name` inside the open workspace folder
  /// `workspace`, whose full path is `root`, read after they showed `stamps`.
  [[nodiscard]] static SessionListingCache::Documents readAppDocuments(
      int workspace, const std::string& name, const std::filesystem::path& root,
      const SessionListingCache::Stamps& stamps);
  /// The stamps the documents of the session directory `name` inside the open workspace folder
  /// `workspace` have now.
  [[nodiscard]] static SessionListingCache::Stamps documentStamps(int workspace,
                                                                  const std::string& name);
  /// The record the documents `manifest` and `metadataDocument` give of the session directory
  /// `root`. A damaged metadata document gives what can be read of it, and a damaged manifest
  /// the header the session's history holds, each with a warning added to `diagnostics`.
  [[nodiscard]] static SessionMetadata decodeAppDocuments(
      std::string_view manifest, const std::optional<std::string_view>& metadataDocument,
      const std::filesystem::path& root, std::vector<SessionLibraryDiagnostic>& diagnostics);

  /// The session directory of a caller's filePath, refused unless it is a session directory
  /// inside this library's root.
  [[nodiscard]] std::filesystem::path checkedSessionDirectory(const std::string& filePath) const;
  [[nodiscard]] static std::shared_ptr<AgentHistoryStore> openStore(
      const std::filesystem::path& sessionRoot, const SessionMetadata& metadata);
  /// Opens the finished history at its final place and builds the manager over it.
  [[nodiscard]] static ManagedSession manage(SessionMetadata metadata);
  /// One workspace directory being listed: the session directories in it, or what kept them
  /// from being listed. Its folder is open only while a run reads from it: a library of a
  /// thousand workspaces would otherwise hold a thousand descriptors at once.
  struct WorkspaceFolder {
    std::filesystem::path path;
    std::string name;
    std::vector<std::string> names;
    std::vector<SessionLibraryDiagnostic> diagnostics;
  };
  [[nodiscard]] static WorkspaceFolder listWorkspace(const std::filesystem::path& workspace);
  /// Lists the sessions `begin` to `end` of `workspace` into `result`. With a `cache`, takes the
  /// documents it kept of a session whose two documents' stamps are unchanged, and notes in
  /// `readings` what the next listing's cache may keep: the sessions whose documents were
  /// settled when the listing began at `listingStartNs`.
  static void readSessions(const WorkspaceFolder& workspace, std::size_t begin, std::size_t end,
                           const SessionListingCache* cache, int64_t listingStartNs,
                           SessionListResult& result,
                           std::vector<SessionListingCache::Reading>& readings);
  /// The cache the last listing of every workspace left, or an empty one.
  [[nodiscard]] SessionListingCache readListingCache() const;
  /// Leaves the cache's stored form `bytes` for the next listing. Only time is lost when that
  /// fails.
  void writeListingCache(const std::string& bytes) const;

  std::filesystem::path root_;
};

}  // namespace brivel::agent
