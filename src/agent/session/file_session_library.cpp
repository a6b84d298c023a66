#include "agent/session/file_session_library.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <system_error>
#include <utility>

#include "agent/config/paths.hpp"
#include "agent/session/agent_history_files.hpp"
#include "agent/session/app_session_metadata_document.hpp"
#include "agent/session/session_document_coding.hpp"
#include "agent/session/session_header.hpp"
#include "agent/session/session_library_error.hpp"
#include "agent/session/staged_session.hpp"
#include "platform/clock.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/fnv1a.hpp"
#include "platform/iso8601.hpp"
#include "platform/parallel_for.hpp"
#include "platform/uuid.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTrashName = ".trash";
constexpr std::string_view kChildrenName = "children";
constexpr std::string_view kJsonlSuffix = ".jsonl";
constexpr std::size_t kListingThreads = 4;
// Sessions read by one thread at a time: enough to share one large workspace among the threads.
constexpr std::size_t kSessionsPerRun = 256;
/// The longest file name Linux and macOS file systems take, in bytes.
constexpr std::size_t kMaxFileNameBytes = 255;

bool isLowerHex(char character) {
  return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f');
}

bool isDigit(char character) { return character >= '0' && character <= '9'; }

/// Whether an entry read from the open folder `folder` is a session's root: a directory, not a symbolic
/// link (one could lead out of the library, and delete acts on what it lists), whose name does
/// not begin with ".". The entry's own type answers unless the file system leaves it unknown.
bool isSessionRootEntry(int folder, const dirent& entry) {
  if (entry.d_name[0] == '.') return false;
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat status {};
  return ::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(status.st_mode);
}

// The folder is opened by each reader and its sessions' documents named from it: thousands of
// opens by full path each walked every folder from the root again.
platform::FileDescriptor openFolder(const fs::path& folder) {
  return platform::FileDescriptor(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
}

SessionLibraryDiagnostic unlisted(const fs::path& workspace) {
  return FileSessionLibrary::diagnostic(
      "list session roots", workspace.string(),
      fs::filesystem_error("cannot open directory", workspace,
                           std::error_code(errno, std::generic_category())));
}

fs::path normalDirectory(const fs::path& path) {
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
    normal = normal.parent_path();
  }
  return normal;
}

}  // namespace

FileSessionLibrary::FileSessionLibrary() : FileSessionLibrary(Paths::sessionsRoot()) {}

FileSessionLibrary::FileSessionLibrary(fs::path root)
    : root_(normalDirectory(fs::absolute(std::move(root)))) {
  // A root an earlier version left wider would show other users every session it holds, the
  // ones not opened since included.
  history_files::narrowPrivateDirectory(root_);
}

std::string FileSessionLibrary::sessionRootName(int64_t timestampMs, std::string_view uuid) {
  auto name = Paths::sessionFileName(timestampMs, uuid);
  name.resize(name.size() - kJsonlSuffix.size());
  return name;
}

bool FileSessionLibrary::isSessionRootName(std::string_view name) {
  // yyyyMMdd_HHmmss_xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx
  constexpr std::size_t kLength = 52;
  if (name.size() != kLength) return false;
  for (std::size_t index = 0; index < kLength; ++index) {
    const char character = name[index];
    switch (index) {
      case 8:
      case 15:
        if (character != '_') return false;
        break;
      case 24:
      case 29:
      case 34:
      case 39:
        if (character != '-') return false;
        break;
      default:
        if (index < 15 ? !isDigit(character) : !isLowerHex(character)) return false;
    }
  }
  return true;
}

fs::path FileSessionLibrary::agentHistoryRoot(const fs::path& sessionRoot) {
  return sessionRoot / "agent-history";
}

std::optional<fs::path> FileSessionLibrary::attachedChildrenDir(
    const std::optional<std::string>& parentSessionPath) {
  if (!parentSessionPath || !parentSessionPath->starts_with('/')) return std::nullopt;
  const fs::path parent(*parentSessionPath);
  std::error_code error;
  if (!fs::exists(parent / kSessionManifestName, error)) return std::nullopt;
  return normalDirectory(parent) / kChildrenName;
}

fs::path FileSessionLibrary::sessionRoot(int64_t timestampMs, std::string_view uuid,
                                         std::string_view cwd,
                                         const std::optional<std::string>& parentSessionPath,
                                         const fs::path& sessionsRoot) {
  const auto name = sessionRootName(timestampMs, uuid);
  if (const auto children = attachedChildrenDir(parentSessionPath)) return *children / name;
  return workspaceDirectory(cwd, sessionsRoot) / name;
}

fs::path FileSessionLibrary::workspaceDirectory(std::string_view cwd,
                                                const fs::path& sessionsRoot) {
  auto name = Paths::encodeCwd(cwd);
  if (name.size() <= kMaxFileNameBytes) return sessionsRoot / name;
  const auto hash = fmt::format("-{:016x}", platform::fnv1a64(cwd));
  auto kept = kMaxFileNameBytes - hash.size();
  // Never cut inside a UTF-8 sequence: back up to the first byte of the character.
  while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  name.resize(kept);
  return sessionsRoot / (name + hash);
}

SessionMetadata FileSessionLibrary::newSessionMetadata(const std::string& id, const std::string& cwd,
                                                       int64_t createdAt,
                                                       const fs::path& directory) {
  SessionMetadata metadata;
  metadata.id = id;
  metadata.cwd = cwd;
  metadata.createdAt = createdAt;
  metadata.filePath = directory.string();
  return metadata;
}

bool FileSessionLibrary::hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char character) {
    const auto byte = static_cast<unsigned char>(character);
    return byte < 0x20 || byte == 0x7F;
  });
}

void FileSessionLibrary::checkImportedWorkingDirectory(std::string_view cwd) {
  // The file decides where the session lands; only an absolute path names a workspace.
  if (!cwd.starts_with('/')) throw SessionLibraryError::invalidWorkingDirectory(cwd);
  if (hasControlCharacter(cwd)) throw SessionLibraryError::controlCharacterInWorkingDirectory(cwd);
}

SessionLibraryDiagnostic FileSessionLibrary::diagnostic(std::string_view operation,
                                                        std::string_view path,
                                                        const std::exception& error) {
  SessionLibraryDiagnostic result;
  result.severity = SessionLibraryDiagnosticSeverity::error;
  result.operation = std::string(operation);
  result.path = std::string(path);
  result.reason = error.what();
  return result;
}

ManagedSession FileSessionLibrary::create(const SessionCreateOptions& options) {
  if (hasControlCharacter(options.cwd)) {
    throw SessionLibraryError::controlCharacterInWorkingDirectory(options.cwd);
  }
  const auto now = platform::currentTimeMs();
  const auto sessionId = platform::newUuidV4();
  const auto directory =
      sessionRoot(now, sessionId, options.cwd, options.parentSessionPath, root_);
  auto metadata = newSessionMetadata(sessionId, options.cwd, now, directory);
  metadata.parentSessionId = options.originSessionId;
  metadata.originEventId = options.originEventId;
  SessionHeader header;
  header.id = sessionId;
  header.timestamp = now;
  header.cwd = options.cwd;
  header.originSessionId = options.originSessionId;
  header.originEventId = options.originEventId;
  header.parentSession = options.parentSessionPath;
  // Made whole out of sight, as a fork is: a disk that fills, or a kill, midway would otherwise
  // leave a manifest that lists as an empty session with no name.
  {
    StagedSession staged(directory);
    writeAppManifest(header, staged.directory());
    // The history's own first files are written here too, so that its opening below has
    // nothing left to write.
    (void)openStore(staged.directory(), metadata);
    staged.commit();
  }
  try {
    return manage(std::move(metadata));
  } catch (...) {
    // The folder has a name of its own that nothing else uses yet: only what this made goes.
    std::error_code error;
    fs::remove_all(directory, error);
    throw;
  }
}

std::shared_ptr<SessionManager> FileSessionLibrary::open(const SessionMetadata& metadata) {
  if (!metadata.filePath) throw SessionLibraryError::missingFilePath();
  const fs::path directory(*metadata.filePath);
  std::error_code error;
  // Opening a store creates its directory, so a session that has gone would come back empty.
  if (!fs::is_directory(directory, error) || !fs::exists(directory / kSessionManifestName, error)) {
    throw SessionLibraryError::sessionNotFound(*metadata.filePath);
  }
  // Forks of this session are filled among its children; what one killed midway left there goes
  // as the session is next opened.
  StagedSession::removeAbandonedIn(directory / kChildrenName);
  return manage(metadata).manager;
}

SessionListResult FileSessionLibrary::list(const SessionListOptions& options) {
  SessionListResult result;
  std::vector<fs::path> workspaces;
  std::error_code error;
  if (options.cwd) {
    workspaces.push_back(workspaceDirectory(*options.cwd, root_));
  } else {
    if (!fs::exists(root_, error)) return result;
    try {
      for (const auto& entry : fs::directory_iterator(root_)) {
        std::error_code typeError;
        if (!entry.is_directory(typeError) || entry.path().filename() == kTrashName) continue;
        workspaces.push_back(entry.path());
      }
    } catch (const fs::filesystem_error& listingError) {
      result.diagnostics.push_back(
          diagnostic("list workspace directories", root_.string(), listingError));
      return result;
    }
  }
  // Only a listing of every workspace reads and leaves the cache: it holds every session.
  const auto cache = options.cwd ? std::optional<SessionListingCache>() : readListingCache();
  const int64_t listingStartNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count();
  // Reading thousands of small documents is bound by system calls and decoding, not by the
  // disk: a few threads open the workspaces, then share their sessions in runs, and the runs
  // join in workspace order.
  std::vector<WorkspaceFolder> folders(workspaces.size());
  platform::parallelFor(workspaces.size(), kListingThreads, [&](std::size_t index) {
    folders[index] = listWorkspace(workspaces[index]);
  });
  struct Run {
    std::size_t folder;
    std::size_t begin;
    std::size_t end;
  };
  std::vector<Run> runs;
  for (std::size_t folder = 0; folder < folders.size(); ++folder) {
    const auto count = folders[folder].names.size();
    for (std::size_t begin = 0; begin < count; begin += kSessionsPerRun) {
      runs.push_back({folder, begin, std::min(count, begin + kSessionsPerRun)});
    }
  }
  std::vector<SessionListResult> parts(runs.size());
  std::vector<std::vector<SessionListingCache::Reading>> readings(runs.size());
  platform::parallelFor(runs.size(), kListingThreads, [&](std::size_t index) {
    const auto& run = runs[index];
    readSessions(folders[run.folder], run.begin, run.end, cache ? &*cache : nullptr,
                 listingStartNs, parts[index], readings[index]);
  });
  if (!options.cwd) {
    if (const auto next = cache->next(readings)) writeListingCache(*next);
  }
  for (auto& folder : folders) {
    std::move(folder.diagnostics.begin(), folder.diagnostics.end(),
              std::back_inserter(result.diagnostics));
  }
  // The records are large and a new process touches their memory for the first time: they are
  // ordered by a small key each and then moved once, into a vector sized up front.
  struct Place {
    int64_t createdAt;
    std::size_t part;
    std::size_t index;
  };
  std::vector<Place> order;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    const auto& sessions = parts[part].sessions;
    for (std::size_t index = 0; index < sessions.size(); ++index) {
      // Only the exact workspace: the directory name is an encoding, the record holds the path.
      if (options.cwd && sessions[index].cwd != *options.cwd) continue;
      order.push_back({sessions[index].createdAt, part, index});
    }
    std::move(parts[part].diagnostics.begin(), parts[part].diagnostics.end(),
              std::back_inserter(result.diagnostics));
  }
  std::stable_sort(order.begin(), order.end(), [](const Place& left, const Place& right) {
    return left.createdAt > right.createdAt;
  });
  result.sessions.reserve(order.size());
  for (const auto& place : order) {
    result.sessions.push_back(std::move(parts[place.part].sessions[place.index]));
  }
  return result;
}

FileSessionLibrary::WorkspaceFolder FileSessionLibrary::listWorkspace(const fs::path& workspace) {
  WorkspaceFolder result;
  result.path = workspace;
  result.name = workspace.filename().string();
  auto folder = openFolder(workspace);
  if (!folder.isOpen()) {
    if (errno != ENOENT) result.diagnostics.push_back(unlisted(workspace));
    return result;
  }
  // The listing reads through a descriptor of its own, so `folder` stays open for the checks.
  const int listed = ::dup(folder.get());
  DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
  if (listing == nullptr) {
    const int error = errno;
    if (listed >= 0) ::close(listed);
    errno = error;
    result.diagnostics.push_back(unlisted(workspace));
    return result;
  }
  std::vector<std::string> stagings;
  while (const dirent* entry = ::readdir(listing)) {
    if (isSessionRootEntry(folder.get(), *entry)) {
      result.names.emplace_back(entry->d_name);
    } else if (StagedSession::isStagingName(entry->d_name)) {
      stagings.emplace_back(entry->d_name);
    }
  }
  ::closedir(listing);
  // What an import killed midway left here goes as the workspace is next listed.
  if (!stagings.empty()) StagedSession::removeAbandoned(workspace, stagings);
  return result;
}

void FileSessionLibrary::readSessions(const WorkspaceFolder& workspace, std::size_t begin,
                                      std::size_t end, const SessionListingCache* cache,
                                      int64_t listingStartNs, SessionListResult& result,
                                      std::vector<SessionListingCache::Reading>& readings) {
  const auto folder = openFolder(workspace.path);
  if (!folder.isOpen()) {
    // Gone since its names were read: so are its sessions.
    if (errno != ENOENT) result.diagnostics.push_back(unlisted(workspace.path));
    return;
  }
  result.sessions.reserve(end - begin);
  std::string key;
  for (auto index = begin; index < end; ++index) {
    const auto& name = workspace.names[index];
    const auto sessionDirectory = workspace.path / name;
    // The documents are stamped before they are read, so a change made while they are read
    // shows as a new stamp next time. A listing without the cache needs no stamps.
    const auto stamps = cache != nullptr ? documentStamps(folder.get(), name)
                                         : SessionListingCache::Stamps{};
    try {
      if (cache != nullptr) {
        SessionListingCache::makeKey(key, workspace.name, name);
        if (const auto* kept = cache->find(key, stamps)) {
          result.sessions.push_back(decodeAppDocuments(kept->manifest, kept->metadata,
                                                       sessionDirectory, result.diagnostics));
          readings.push_back({kept, {}, std::nullopt});
          continue;
        }
      }
      auto documents = readAppDocuments(folder.get(), name, sessionDirectory, stamps);
      result.sessions.push_back(decodeAppDocuments(
          documents.manifest,
          documents.metadata ? std::optional<std::string_view>(*documents.metadata) : std::nullopt,
          sessionDirectory, result.diagnostics));
      if (cache != nullptr && SessionListingCache::isSettled(stamps, listingStartNs)) {
        readings.push_back({nullptr, key, std::move(documents)});
      }
    } catch (const std::exception& readError) {
      result.diagnostics.push_back(
          diagnostic("read session manifest", sessionDirectory.string(), readError));
    }
  }
}

SessionListingCache FileSessionLibrary::readListingCache() const {
  const auto file = root_ / SessionListingCache::kFileName;
  std::error_code error;
  // Only a file of its own: a link there is nothing the library wrote.
  if (!fs::is_regular_file(fs::symlink_status(file, error))) return {};
  try {
    auto bytes = platform::readFileIfExists(file, SessionListingCache::kMaxBytes);
    return bytes ? SessionListingCache::decode(std::move(*bytes)) : SessionListingCache();
  } catch (const std::exception&) {
    // Unreadable or too large: the listing reads every session's documents, as without one.
    return {};
  }
}

void FileSessionLibrary::writeListingCache(const std::string& bytes) const {
  const auto file = root_ / SessionListingCache::kFileName;
  std::error_code error;
  // The atomic replace writes where a link leads; a link planted at the cache's name is left
  // alone, and so is what it leads to.
  if (fs::is_symlink(fs::symlink_status(file, error))) return;
  if (bytes.size() > SessionListingCache::kMaxBytes) return;
  try {
    // Not made durable: a cache lost or damaged in a crash fails its checksum and is rebuilt.
    platform::replaceFileAtomically(
        file, bytes,
        {.exactMode = history_files::kPrivateFileMode, .isDurable = false});
  } catch (const std::exception&) {
    // A full or read-only disk: the next listing reads the documents again.
  }
}

void FileSessionLibrary::updateMetadata(const SessionMetadata& metadata) {
  if (!metadata.filePath) throw SessionLibraryError::missingFilePath();
  const auto directory = checkedSessionDirectory(*metadata.filePath);
  std::error_code error;
  if (!fs::exists(directory / kSessionManifestName, error))
    throw SessionLibraryError::emptySource();
  writeAppMetadata(AppSessionMetadataDocument::from(metadata), directory);
}

void FileSessionLibrary::deleteSession(const SessionMetadata& metadata, bool hard) {
  if (!metadata.filePath) return;
  const auto directory = checkedSessionDirectory(*metadata.filePath);
  if (hard) {
    std::error_code error;
    // remove_all of a missing path succeeds quietly; a session that is gone is an error here.
    if (!fs::exists(fs::symlink_status(directory, error))) {
      throw fs::filesystem_error("cannot delete the session", directory,
                                 std::make_error_code(std::errc::no_such_file_or_directory));
    }
    fs::remove_all(directory);
    return;
  }
  const auto trash = root_ / kTrashName;
  history_files::preparePrivateDirectory(trash);
  auto stamp = platform::formatIso8601Seconds(platform::currentTimeMs());
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  const auto target = trash / (directory.filename().string() + "_" + stamp);
  std::error_code error;
  if (fs::exists(fs::symlink_status(target, error))) {
    throw fs::filesystem_error("cannot move the session to the trash", directory, target,
                               std::make_error_code(std::errc::file_exists));
  }
  fs::rename(directory, target);
}

fs::path FileSessionLibrary::checkedSessionDirectory(const std::string& filePath) const {
  const fs::path path(filePath);
  if (!path.is_absolute()) throw SessionLibraryError::outsideLibrary(filePath);
  for (const auto& component : path) {
    if (component == "." || component == "..") throw SessionLibraryError::outsideLibrary(filePath);
  }
  const auto directory = normalDirectory(path);
  const auto relative = directory.lexically_relative(root_);
  // root/<workspace>/<session>, then "children"/<session> for every level of nesting.
  std::vector<std::string> components;
  for (const auto& component : relative) components.push_back(component.string());
  bool isValid = components.size() >= 2 && components.size() % 2 == 0 &&
                 components.front() != ".." && components.front() != "." &&
                 components.front() != kTrashName;
  for (std::size_t index = 1; isValid && index < components.size(); ++index) {
    isValid = index % 2 == 1 ? isSessionRootName(components[index])
                             : components[index] == kChildrenName;
  }
  if (!isValid) throw SessionLibraryError::outsideLibrary(filePath);
  return directory;
}

}  // namespace brivel::agent
