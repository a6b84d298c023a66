#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "agent/ai/stream_registry.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/runtime/runtime_bindings.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/session_create_options.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "platform/uuid.hpp"
#include "session_bench_support.hpp"
#include "stored_event_log.hpp"

namespace brivel::bench {

/// A session stored in a file library of its own under a scratch directory, which the
/// benchmark removes when done.
struct StoredSession {
  std::filesystem::path scratch;
  std::shared_ptr<agent::FileSessionLibrary> library;
  agent::SessionMetadata metadata;

  /// What a live session over this one runs with: the local tools and no keys.
  [[nodiscard]] agent::RuntimeBindings bindings() const {
    return agent::RuntimeBindings(
        std::make_shared<agent::StreamRegistry>(), [] { return agent::PosixToolset().makeTools(); },
        std::make_shared<agent::PosixExecutionEnv>(metadata.cwd), std::make_shared<NoKeys>(),
        library, scratch / "agent", metadata.cwd);
  }
};

/// A new session, nothing stored in it yet, under a fresh scratch directory: in the library at
/// `libraryRoot` (none: one of its own there), for the folder `workspace` (none: one there too).
inline StoredSession createScratchSession(const std::filesystem::path& libraryRoot = {},
                                          const std::filesystem::path& workspace = {}) {
  namespace fs = std::filesystem;
  StoredSession stored;
  stored.scratch = fs::temp_directory_path() / ("brivel-bench-" + platform::newUuidV4());
  fs::create_directories(stored.scratch / "workspace");
  stored.library = std::make_shared<agent::FileSessionLibrary>(
      libraryRoot.empty() ? stored.scratch / "library" : libraryRoot);
  const auto cwd = workspace.empty() ? stored.scratch / "workspace" : workspace;
  stored.metadata =
      stored.library->create(agent::SessionCreateOptions{cwd.string(), {}, {}, {}}).metadata;
  return stored;
}

/// Stores a session whose event log holds `eventNumber(0)` … `eventNumber(count - 1)`.
inline StoredSession storeSession(int64_t count,
                                  const std::function<agent::AgentEvent(int64_t)>& eventNumber) {
  namespace fs = std::filesystem;
  auto stored = createScratchSession();
  agent::AgentSessionMetadata session;
  session.id = agent::AgentSessionID(stored.metadata.id);
  session.cwd = stored.metadata.cwd;
  writeStoredEventLog(fs::path(*stored.metadata.filePath) / "events", session, count, eventNumber);
  return stored;
}

}  // namespace brivel::bench
