#include "agent/resources/resource_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "agent/config/paths.hpp"
#include "agent/env/command_confinement.hpp"
#include "agent/resources/git_root_lookup.hpp"
#include "platform/file/descriptor_io.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/file/file_descriptor.hpp"
#include "platform/file/path_of_open_file.hpp"
#include "platform/unicode_case.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

std::optional<std::string> untrustedOwnerMessage(const struct stat& status) {
  if (status.st_uid == 0 || status.st_uid == ::geteuid()) return std::nullopt;
  return fmt::format("Ignored: owned by user id {}, not by the current user or root",
                     status.st_uid);
}

// Whoever owns a link chooses where it leads, whoever owns the file it reaches. Looked at by
// path before the file is opened: only another user could change the links in between.
std::optional<std::string> untrustedLinkMessage(const std::string& path,
                                                const std::filesystem::path& anchor) {
  namespace fs = std::filesystem;
  const fs::path file(path);
  // The entries from below the anchor down to the file itself; the file counts alone when it
  // is the anchor or lies outside it.
  std::vector<fs::path> way;
  const auto relative = file.lexically_relative(anchor);
  if (relative.empty() || relative == "." || *relative.begin() == "..") {
    way.push_back(file);
  } else {
    auto entry = anchor;
    for (const auto& part : relative) way.push_back(entry /= part);
  }
  for (const auto& entry : way) {
    struct stat status {};
    if (::lstat(entry.c_str(), &status) != 0) return std::nullopt;  // the open reports it
    if (!S_ISLNK(status.st_mode)) continue;
    if (auto message = untrustedOwnerMessage(status)) return message;
  }
  return std::nullopt;
}

// Where `file` really is when no link below `anchor` leads elsewhere.
// Only the anchor is resolved (or, for a file outside it, the file's folder), which the user
// chose; the names below it are taken as written, so a link among them, made or swapped in at
// any time before the open, shows as a real path that differs from this one.
std::filesystem::path unlinkedPath(const std::filesystem::path& file,
                                   const std::filesystem::path& anchor) {
  std::error_code error;
  const auto absoluteFile = std::filesystem::absolute(file, error);
  const auto absoluteAnchor = std::filesystem::absolute(anchor, error);
  const auto relative = absoluteFile.lexically_relative(absoluteAnchor);
  if (relative.empty() || relative == "." || *relative.begin() == "..") {
    return std::filesystem::weakly_canonical(absoluteFile.parent_path(), error) /
           absoluteFile.filename();
  }
  return (std::filesystem::weakly_canonical(absoluteAnchor, error) / relative).lexically_normal();
}

bool isInRoot(const std::filesystem::path& real, const std::vector<std::filesystem::path>& roots) {
  return std::any_of(roots.begin(), roots.end(), [&real](const auto& root) {
    if (root.empty()) return false;
    std::error_code error;
    const auto canonicalRoot = std::filesystem::weakly_canonical(root, error);
    return !error && isWithinDirectory(real, canonicalRoot);
  });
}

// The global directory's context file, system prompt files, skills and prompt templates: the
// user's own resources, which stay readable although the directory around them is secret.
bool isGlobalResource(const std::filesystem::path& real, const std::filesystem::path& globalDir) {
  if (globalDir.empty()) return false;
  std::error_code error;
  const auto realGlobal =
      std::filesystem::weakly_canonical(std::filesystem::absolute(globalDir, error), error);
  if (error || !isWithinDirectory(real, realGlobal)) return false;
  if (isWithinDirectory(real, Paths::skillsDir(realGlobal)) ||
      isWithinDirectory(real, Paths::globalPromptsDir(realGlobal))) {
    return true;
  }
  if (real.parent_path() != realGlobal) return false;
  const auto name = real.filename().string();
  return name == Paths::systemPromptFilename || name == Paths::appendSystemPromptFilename ||
         std::any_of(Paths::contextFilenames.begin(), Paths::contextFilenames.end(),
                     [&name](std::string_view wanted) {
                       return platform::equalsIgnoringAsciiCase(name, wanted);
                     });
}

// The user's own folder: whatever a link there leads to was put there by the user. `named` is
// the file as unlinkedPath names it; the global directory may itself be a link (a ".brivel"
// kept in a dotfiles folder), so both where it is named and where it really is count.
bool isNamedInGlobalDirectory(const std::filesystem::path& named,
                              const std::filesystem::path& globalDir) {
  if (globalDir.empty()) return false;
  std::error_code error;
  auto absoluteGlobal = std::filesystem::absolute(globalDir, error).lexically_normal();
  if (error) return false;
  if (!absoluteGlobal.has_filename()) absoluteGlobal = absoluteGlobal.parent_path();
  const auto realGlobal = std::filesystem::weakly_canonical(absoluteGlobal, error);
  if (!error && isWithinDirectory(named, realGlobal)) return true;
  const auto namedGlobal = unlinkedPath(absoluteGlobal, absoluteGlobal);
  return isWithinDirectory(named, namedGlobal);
}

bool isInSecretLocation(const std::filesystem::path& real, const ResourceLinkScope& scope) {
  return std::any_of(scope.secrets.begin(), scope.secrets.end(),
                     [&real](const auto& secret) { return isWithinDirectory(real, secret); }) &&
         !isGlobalResource(real, scope.globalDir);
}

// The error of looking at `path` with `look` (stat or lstat), or 0 when something is there.
// Text holding a NUL cannot be a path, whatever its start names.
int lookAt(const std::string& path, int (*look)(const char*, struct stat*)) {
  if (path.find('\0') != std::string::npos) return ENOENT;
  struct stat status {};
  return look(path.c_str(), &status) == 0 ? 0 : errno;
}

// Only a path that names nothing is absent: none there, a file where a folder should be, or a
// text too long to be a path, such as a system prompt given as text. Any other failure to look
// (a folder on the way that may not be searched) says there may well be something there, and
// the read that follows reports why it cannot be had rather than passing it over in silence.
bool namesNothing(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

bool hasWhiteSpace(std::string_view text) {
  return text.find_first_of(" \t\n\r\v\f") != std::string_view::npos;
}

// `text` looked up name by name, from where a relative one starts, until a folder that may not
// be searched stops it.
bool blockedLookupMayNameEntry(const std::string& text) {
  const std::filesystem::path path(text);
  std::error_code error;
  // Listing the current folder by its own name would need the search it does not allow.
  auto reached = path.is_absolute() ? path.root_path() : std::filesystem::current_path(error);
  if (error) return true;
  bool isNamedByText = path.is_absolute();
  for (const auto& name : path.relative_path()) {
    if (name.empty()) continue;
    const auto next = reached / name;
    const int lookError = lookAt(next.string(), ::lstat);
    if (lookError == 0) {
      reached = next;
      isNamedByText = true;
      continue;
    }
    if (lookError != EACCES) return !namesNothing(lookError);
    // A folder's own "." and "..", which no listing shows, are there; a text that names them
    // is a path.
    if (name == "." || name == "..") return true;
    const auto listed = listResourceDirectory(reached.string());
    if (listed.value) {
      return std::find(listed.value->begin(), listed.value->end(), name.string()) !=
             listed.value->end();
    }
    return isNamedByText || !hasWhiteSpace(text);
  }
  // Every name was found after all (it was made since): the read that follows says.
  return true;
}

}  // namespace

bool isWithinDirectory(const std::filesystem::path& path, const std::filesystem::path& ancestor) {
  const auto relative = path.lexically_relative(ancestor);
  return !relative.empty() && *relative.begin() != "..";
}

bool resourceEntryExists(const std::string& path) {
  const int error = lookAt(path, ::lstat);
  return error == 0 || !namesNothing(error);
}

bool resourceTextMayNameEntry(const std::string& text) {
  const int error = lookAt(text, ::lstat);
  if (error == 0) return true;
  if (error != EACCES) return !namesNothing(error);
  return blockedLookupMayNameEntry(text);
}

// Links that loop lead nowhere, as a dangling one does.
bool resourcePathExists(const std::string& path) {
  const int error = lookAt(path, ::stat);
  return error == 0 || (!namesNothing(error) && error != ELOOP);
}

bool isResourceDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

ResourceFileOutcome<std::vector<std::string>> listResourceDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::directory_iterator entries(path, error);
  if (error) return {std::nullopt, error.message()};
  std::vector<std::string> names;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    names.push_back(entries->path().filename().string());
  }
  if (error) return {std::nullopt, error.message()};
  return {std::move(names), {}};
}

std::vector<std::filesystem::path> secretResourceLocations(const std::filesystem::path& globalDir) {
  std::vector<std::filesystem::path> locations;
  auto paths = CommandConfinement::secretPaths(Paths::homeDir());
  paths.push_back(globalDir.string());
  for (const auto& path : paths) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error).lexically_normal();
    auto real = std::filesystem::weakly_canonical(absolute, error);
    // A location whose links cannot be resolved still counts, as written.
    locations.push_back(error ? absolute : std::move(real));
  }
  return locations;
}

ResourceLinkScope workspaceLinkScope(const std::filesystem::path& cwd,
                                     const std::filesystem::path& globalDir) {
  return {cwd,
          {lookUpGitRoot(cwd.string()).root, globalDir},
          secretResourceLocations(globalDir),
          globalDir};
}

std::optional<std::string> readResourceText(const std::string& path, const ResourceLinkScope& scope,
                                            std::string_view source, std::string_view readFailure,
                                            std::string_view invalidUtf8,
                                            std::vector<ResourceDiagnostic>& diagnostics) {
  auto read = readResourceFile(path, scope);
  if (read.ignored) {
    diagnostics.push_back(
        {ResourceDiagnosticSeverity::warning, std::string(source), path, std::move(*read.ignored)});
    return std::nullopt;
  }
  if (!read.bytes) {
    diagnostics.push_back({ResourceDiagnosticSeverity::error, std::string(source), path,
                           std::string(readFailure) + read.error});
    return std::nullopt;
  }
  if (!platform::isValidUtf8(*read.bytes)) {
    diagnostics.push_back(
        {ResourceDiagnosticSeverity::error, std::string(source), path, std::string(invalidUtf8)});
    return std::nullopt;
  }
  return std::move(read.bytes);
}

ResourceFileRead readResourceFile(const std::string& path, const ResourceLinkScope& scope) {
  if (auto message = untrustedLinkMessage(path, scope.anchor)) return {{}, std::move(message), {}};
  // Without blocking, so a FIFO is refused rather than waited on; never as a terminal of ours.
  const platform::FileDescriptor file(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.isOpen()) return {{}, {}, std::error_code(errno, std::generic_category()).message()};
  return readOpenedResourceFile(file.get(), path, scope);
}

ResourceFileRead readOpenedResourceFile(int descriptor, const std::string& path,
                                        const ResourceLinkScope& scope) {
  namespace fs = std::filesystem;
  const auto failure = [](int error) -> ResourceFileRead {
    return {{}, {}, std::error_code(error, std::generic_category()).message()};
  };
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return failure(errno);
  if (auto message = untrustedOwnerMessage(status)) return {{}, std::move(message), {}};
  const auto real = platform::pathOfOpenFile(descriptor);
  if (!real) return failure(errno);
  if (isInSecretLocation(*real, scope)) {
    return {{}, "Ignored: in a secret location (keys, logins, the app's own files)", {}};
  }
  const auto named = unlinkedPath(path, scope.anchor);
  if (*real != named && !isInRoot(*real, scope.roots) &&
      scope.reach != ResourceLinkReach::anywhere &&
      !isNamedInGlobalDirectory(named, scope.globalDir)) {
    return {{},
            "Ignored: a symbolic link to a file outside the workspace's repository and the "
            "global directory",
            {}};
  }
  if (!S_ISREG(status.st_mode)) return {{}, {}, platform::notARegularFileError().message()};
  if (static_cast<uintmax_t>(status.st_size) > kMaxResourceFileBytes) return failure(EFBIG);
  try {
    return {platform::readAllOfRegularFile(descriptor, static_cast<std::size_t>(status.st_size),
                                           kMaxResourceFileBytes),
            {},
            {}};
  } catch (const std::system_error& error) {
    return failure(error.code().value());
  }
}

}  // namespace brivel::agent
