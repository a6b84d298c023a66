#include "agent/provider/auth/cli/cli_login_file.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include "agent/errors/agent_error.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/file_lock.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// A login file holds a few tokens; anything much larger is no login file.
constexpr std::size_t kMaxLoginFileBytes = std::size_t{1} << 20;

namespace fs = std::filesystem;

AgentError loginFileWriteError(const fs::filesystem_error& error) {
  return AgentError::storage(
      StorageFailure::writeFailed(error.path1().string(), error.code().message()));
}

fs::path lockPathOf(const fs::path& path) {
  auto lockPath = path;
  lockPath += ".lock";
  return lockPath;
}

}  // namespace

std::string CLILoginFile::read(const fs::path& path) {
  std::optional<std::string> text;
  try {
    text = platform::readFileIfExists(path, kMaxLoginFileBytes);
  } catch (const fs::filesystem_error&) {
    // Unreadable counts as not logged in: the lookup goes on to its next source.
    throw AgentError::auth(AuthFailure::missing());
  }
  if (!text || !platform::isValidUtf8(*text)) throw AgentError::auth(AuthFailure::missing());
  return std::move(*text);
}

std::string CLILoginFile::freshText(const fs::path& path, bool forceRefresh,
                                    const Inspect& inspect, const Refresh& refresh) {
  auto text = read(path);
  const auto seen = inspect(text);
  if (!forceRefresh && !seen.isExpiring) return text;

  const auto lockPath = lockPathOf(path);
  std::optional<platform::FileLock> lock;
  try {
    lock.emplace(lockPath);
  } catch (const fs::filesystem_error& error) {
    throw loginFileWriteError(error);
  }
  // Another thread or process may have renewed the tokens while this one waited for the lock.
  text = read(path);
  const auto current = inspect(text);
  const bool renewedMeanwhile = current.accessToken != seen.accessToken ||
                                current.refreshToken != seen.refreshToken;
  if (!current.isExpiring && (renewedMeanwhile || !forceRefresh)) return text;

  auto renewed = refresh(text, current.refreshToken);
  write(path, renewed);
  return renewed;
}

void CLILoginFile::write(const fs::path& path, std::string_view text) {
  platform::AtomicReplaceOptions options;
  options.exactMode = 0600;
  try {
    platform::replaceFileAtomically(path, text, options);
  } catch (const fs::filesystem_error& error) {
    throw loginFileWriteError(error);
  }
}

}  // namespace brivel::agent
