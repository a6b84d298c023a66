#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <ctime>

#include "agent/config/paths.hpp"
#include "agent/session/app_session_metadata_document.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/session_document_coding.hpp"
#include "agent/session/session_header.hpp"
#include "platform/json_coding.hpp"
#include "platform/uuid.hpp"

namespace brivel::bench {

/// Writes one session folder of the workspace `cwd` directly into the session library at
/// `root`: its manifest and a metadata document with a title and a model, as the app leaves
/// them, and the times of the folder and its documents set to the session's creation, as a
/// library used for months has them. `index` orders the sessions' creation times.
inline void writeStoredSession(const std::filesystem::path& root, const std::string& cwd,
                               int64_t index) {
  agent::SessionHeader header;
  header.id = platform::newUuidV4();
  header.timestamp = 1'741'943'702'000 + index * 1000;
  header.cwd = cwd;
  const auto directory = agent::Paths::sessionDir(header.cwd, root) /
                         agent::FileSessionLibrary::sessionRootName(header.timestamp, header.id);
  std::filesystem::create_directories(directory / "agent-history");
  std::ofstream(directory / "manifest.json")
      << agent::encodeSessionDocument(platform::encode(header));
  agent::AppSessionMetadataDocument metadata;
  metadata.title = "Make the parser keep quoted fields whole (" + std::to_string(index) + ")";
  metadata.model = "claude-sonnet-4-5";
  metadata.messageCount = 24;
  std::ofstream(directory / "metadata.json")
      << agent::encodeSessionDocument(platform::encode(metadata));
  const timespec created{static_cast<time_t>(header.timestamp / 1000), 0};
  const timespec times[2] = {created, created};
  for (const auto& path :
       {directory / "manifest.json", directory / "metadata.json", directory}) {
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
}

/// Writes `sessions` such sessions, spread evenly over `workspaces` workspaces.
inline void writeStoredSessions(const std::filesystem::path& root, int64_t sessions,
                                int64_t workspaces) {
  for (int64_t index = 0; index < sessions; ++index) {
    writeStoredSession(root, "/home/user/project" + std::to_string(index % workspaces), index);
  }
}

/// Such a library in a new folder under the temporary directory. The caller removes it.
inline std::filesystem::path makeStoredSessionLibrary(int64_t sessions, int64_t workspaces) {
  const auto root =
      std::filesystem::temp_directory_path() / ("brivel-library-bench-" + platform::newUuidV4());
  writeStoredSessions(root, sessions, workspaces);
  return root;
}

}  // namespace brivel::bench
