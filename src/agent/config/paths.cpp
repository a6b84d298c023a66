/*
 * Builds the locations of the engine's configuration, caches and sessions by joining names onto a
 * base directory. Most functions take that base as an argument; globalDir and sessionsRoot without
 * arguments start from the user's home directory. Session storage adds two encodings, one turning
 * a workspace path into a directory name and one turning an instant and a UUID into a file name.
 */
#include "agent/config/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "platform/iso8601.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFallbackPasswdBufferSize = 16'384;

fs::path homeFromPasswordDatabase() {
  // sysconf gives -1 when the system states no limit, hence the test for a positive size before
  // the cast.
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested)
                                         : kFallbackPasswdBufferSize);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked. Any
  // failure gives an empty path.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return {};
  }
  // pw_dir points into the local buffer; building the path copies the text before the buffer is
  // freed.
  return fs::path(found->pw_dir);
}

}  // namespace

fs::path Paths::homeDir() {
  // HOME first, as every POSIX tool does: it lets a user (or a sandbox) move the whole
  // configuration without touching the password database.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home);
  }
  return homeFromPasswordDatabase();
}

fs::path Paths::globalDir() { return globalDir(homeDir()); }

fs::path Paths::globalDir(const fs::path& home) { return home / brivelDir; }

fs::path Paths::globalSettingsFile(const fs::path& dir) { return dir / settingsFilename; }

fs::path Paths::sessionsDir(const fs::path& dir) { return dir / ".sessions"; }

fs::path Paths::sessionsRoot() { return sessionsDir(globalDir()); }

// The encoded name holds no "/", so the result is always exactly one level below the root.
fs::path Paths::sessionDir(std::string_view cwd, const fs::path& root) {
  return root / encodeCwd(cwd);
}

std::string Paths::encodeCwd(std::string_view path) {
  // Every "_" written opens a two-character escape, so a name decodes back to exactly one
  // path: the plain "/" -> "__" form alone would let "/a_/b" and "/a/_b" share a directory.
  if (path.empty()) return "_e";
  std::string name;
  // The 8 extra bytes are only a guess at the room escapes need; the string still grows beyond
  // them.
  name.reserve(path.size() + 8);
  for (std::size_t index = 0; index < path.size(); ++index) {
    const char character = path[index];
    if (character == '/') {
      name += "__";
    } else if (character == '_') {
      name += "_u";
    } else if (character == ':') {
      name += "_c";
    } else if (character == '.' && index == 0) {
      // Keeps names off ".", ".." (the root itself or the global directory) and ".trash".
      name += "_d";
    } else {
      name += character;
    }
  }
  return name;
}

std::string Paths::sessionFileName(int64_t timestampMs, std::string_view uuid) {
  // "2024-03-05T07:08:09Z" from the shared UTC Gregorian formatter, compacted to
  // "20240305_070809". A leading sign of an expanded year is kept.
  const auto iso = platform::formatIso8601Seconds(timestampMs);
  std::string stamp;
  stamp.reserve(iso.size());
  for (std::size_t index = 0; index < iso.size(); ++index) {
    const char character = iso[index];
    if (character == 'T') {
      stamp += '_';
    } else if ((character == '-' && index > 0) || character == ':' || character == 'Z') {
      continue;
    } else {
      stamp += character;
    }
  }
  std::string uuidText(uuid);
  // The parameter is unsigned char because tolower is undefined for negative values other than
  // EOF, which a plain char can hold.
  std::transform(uuidText.begin(), uuidText.end(), uuidText.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return stamp + "_" + uuidText + ".jsonl";
}

fs::path Paths::skillsDir(const fs::path& dir) { return dir / "skills"; }

fs::path Paths::globalPromptsDir(const fs::path& dir) { return dir / "prompts"; }

fs::path Paths::extensionsDir(const fs::path& dir) { return dir / "extensions"; }

fs::path Paths::agentsDir(const fs::path& dir) { return dir / "agents"; }

fs::path Paths::agentFile(const fs::path& dir, std::string_view name) {
  // The ending is appended as text rather than set as an extension, so a name with a dot keeps it:
  // "a.b" gives "a.b.md".
  return agentsDir(dir) / (std::string(name) + ".md");
}

fs::path Paths::modelsFile(const fs::path& dir) { return dir / "models.json"; }

fs::path Paths::modelsCacheFile(const fs::path& dir) { return dir / "models_cache.json"; }

fs::path Paths::cacheDir(const fs::path& dir) { return dir / "cache"; }

fs::path Paths::logsDir(const fs::path& dir) { return dir / "logs"; }

fs::path Paths::authDir(const fs::path& dir) { return dir / "auth"; }

fs::path Paths::cwdConfigDir(const fs::path& cwd) { return cwd / brivelDir; }

fs::path Paths::cwdAgentsDir(const fs::path& cwd) { return cwdConfigDir(cwd) / "agents"; }

// Uses the local settings name, so the workspace file differs from the global one in name as well
// as in directory.
fs::path Paths::cwdSettingsFile(const fs::path& cwd) {
  return cwdConfigDir(cwd) / localSettingsFilename;
}

fs::path Paths::cwdSkillsDir(const fs::path& cwd) { return cwdConfigDir(cwd) / "skills"; }

fs::path Paths::cwdAgentsSkillsDir(const fs::path& cwd) { return cwd / ".agents/skills"; }

fs::path Paths::cwdPromptsDir(const fs::path& cwd) { return cwdConfigDir(cwd) / "prompts"; }

}  // namespace brivel::agent
