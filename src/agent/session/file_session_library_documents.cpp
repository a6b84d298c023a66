// The two documents of a session directory: "manifest.json" (the header, written once) and
// "metadata.json" (the descriptive fields, rewritten whole on every update).

#include <fmt/format.h>

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "agent/session/agent_history_files.hpp"
#include "agent/session/agent_history_manifest.hpp"
#include "agent/session/app_session_metadata_document.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/recovered_metadata_document.hpp"
#include "agent/session/session_document_coding.hpp"
#include "agent/session/session_header.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/file_stamp.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMetadataName = "metadata.json";

// A document that has gone is an error here: every caller has just seen its directory.
std::string readWholeFile(int directory, const fs::path& relative, const fs::path& file) {
  auto bytes =
      platform::readFileIfExistsAt(directory, relative, file, history_files::kMaxStoredFileBytes);
  if (!bytes) {
    throw fs::filesystem_error("cannot read a document", file,
                               std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return std::move(*bytes);
}

// Ids name session directories and are joined into paths by callers, so a stored one must be
// a bare name.
bool isBareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// The parent session a stored parent path names: its directory's name, a trailing "/" ignored.
// Only a path that ends in a session directory's name names one. An import stores there the
// single-file session it came from, whatever that file is called; a parent id made from it
// would hide the imported session from every listing of top-level sessions.
std::optional<std::string> parentSessionIdOf(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (!FileSessionLibrary::isSessionRootName(name)) return std::nullopt;
  return std::string(name);
}

// Ids and working directories are joined into paths by callers: one the system would cut short
// or that leads elsewhere is refused.
SessionHeader checkedHeader(SessionHeader header) {
  if (!isBareName(header.id) || FileSessionLibrary::hasControlCharacter(header.id)) {
    throw platform::JsonDecodingError::dataCorrupted("A session id must be a bare name.")
        .within("id");
  }
  if (FileSessionLibrary::hasControlCharacter(header.cwd)) {
    throw platform::JsonDecodingError::dataCorrupted(
        "A working directory must hold no control character.")
        .within("cwd");
  }
  return header;
}

// What the session's history still tells of the header its own manifest lost: the history is
// made with the session's id, folder, start time and origin. Where a session imported from a
// file came from, and the parent a session of no origin was made under, are not among them.
std::optional<SessionHeader> headerFromHistory(const fs::path& root) {
  const auto file = FileSessionLibrary::agentHistoryRoot(root) / AgentHistoryManifest::kFileName;
  try {
    const auto bytes = platform::readFileIfExists(file, history_files::kMaxStoredFileBytes);
    if (!bytes) return std::nullopt;
    const auto manifest = platform::decode<AgentHistoryManifest>(platform::parseJson(*bytes));
    // The session's directory is named after its id: a history copied in from another session
    // names that one, and would list this one twice under it.
    if (!root.filename().string().ends_with("_" + manifest.sessionId)) return std::nullopt;
    SessionHeader header;
    header.id = manifest.sessionId;
    header.timestamp = manifest.createdAt;
    header.cwd = manifest.cwd;
    header.originSessionId = manifest.originSessionId;
    header.originEventId = manifest.originEntryId;
    return checkedHeader(std::move(header));
  } catch (const std::exception&) {
    // The history is damaged too: nothing is left to list the session by.
    return std::nullopt;
  }
}

SessionLibraryDiagnostic damagedDocument(std::string_view operation, const fs::path& root,
                                         std::string reason) {
  return {SessionLibraryDiagnosticSeverity::warning, std::string(operation), root.string(),
          std::move(reason)};
}

}  // namespace

void FileSessionLibrary::writeAppManifest(const SessionHeader& header, const fs::path& root) {
  history_files::preparePrivateDirectory(root);
  platform::replaceFileAtomically(root / kSessionManifestName,
                                  encodeSessionDocument(platform::encode(header)),
                                  {.exactMode = history_files::kPrivateFileMode});
}

void FileSessionLibrary::writeAppMetadata(const AppSessionMetadataDocument& document,
                                          const fs::path& root) {
  history_files::preparePrivateDirectory(root);
  platform::replaceFileAtomically(root / kMetadataName,
                                  encodeSessionDocument(platform::encode(document)),
                                  {.exactMode = history_files::kPrivateFileMode});
}

SessionListingCache::Stamps FileSessionLibrary::documentStamps(int workspace,
                                                               const std::string& name) {
  // Followed through links, as the reads below follow them.
  const auto stampOf = [&](std::string_view document) {
    std::string path = name;
    path += '/';
    path += document;
    return platform::FileStamp::ofFileAt(workspace, path.c_str());
  };
  return {stampOf(kSessionManifestName), stampOf(kMetadataName)};
}

SessionListingCache::Documents FileSessionLibrary::readAppDocuments(
    int workspace, const std::string& name, const fs::path& root,
    const SessionListingCache::Stamps& stamps) {
  SessionListingCache::Documents documents;
  documents.stamps = stamps;
  documents.manifest = readWholeFile(workspace, fs::path(name) / kSessionManifestName,
                                     root / kSessionManifestName);
  // Opened without a look first: a listing reads thousands of these.
  documents.metadata =
      platform::readFileIfExistsAt(workspace, fs::path(name) / kMetadataName,
                                   root / kMetadataName, history_files::kMaxStoredFileBytes);
  return documents;
}

SessionMetadata FileSessionLibrary::decodeAppDocuments(
    std::string_view manifest, const std::optional<std::string_view>& metadataDocument,
    const fs::path& root, std::vector<SessionLibraryDiagnostic>& diagnostics) {
  // Neither document is rewritten here: a damaged one stays as it is until a change of the
  // session writes it whole from the values read.
  SessionHeader header;
  try {
    header = checkedHeader(platform::decode<SessionHeader>(parseSessionDocument(manifest)));
  } catch (const platform::JsonDecodingError& error) {
    auto recovered = headerFromHistory(root);
    if (!recovered) throw;
    header = std::move(*recovered);
    diagnostics.push_back(damagedDocument(
        "read session manifest", root,
        fmt::format("\"manifest.json\" is damaged ({}); the session's id, folder and start are "
                    "read from its history instead.",
                    error.what())));
  }
  AppSessionMetadataDocument document;
  if (metadataDocument) {
    auto recovered = RecoveredMetadataDocument::read(*metadataDocument);
    document = std::move(recovered.document);
    if (recovered.damage) {
      diagnostics.push_back(damagedDocument(
          "read session metadata", root,
          fmt::format("\"metadata.json\" is damaged ({}); the session is listed with what "
                      "could be read of it and defaults for the rest.",
                      *recovered.damage)));
    }
  }
  return metadata(header, document, root);
}

SessionMetadata FileSessionLibrary::metadata(const SessionHeader& header,
                                             const AppSessionMetadataDocument& document,
                                             const fs::path& root) {
  SessionMetadata result;
  result.id = header.id;
  result.cwd = header.cwd;
  result.createdAt = header.timestamp;
  result.name = document.title;
  if (header.originSessionId) {
    result.parentSessionId = header.originSessionId;
  } else if (header.parentSession) {
    result.parentSessionId = parentSessionIdOf(*header.parentSession);
  }
  result.originEventId = header.originEventId;
  auto path = root.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  result.filePath = std::move(path);
  result.summary = document.summary;
  result.tags = document.tags;
  result.pinned = document.pinned;
  result.starred = document.starred;
  result.archived = document.archived;
  result.deleted = document.deleted;
  result.agentName = document.agentName;
  result.model = document.model;
  result.route = document.route;
  result.reasoning = document.reasoning;
  result.sandboxMode = document.sandboxMode;
  result.archivedAt = document.archivedAt;
  result.messageCount = document.messageCount;
  return result;
}

}  // namespace brivel::agent
