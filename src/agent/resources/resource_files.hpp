#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/io/resource_diagnostic.hpp"

namespace brivel::agent {

// File-system reads shared by the resource loaders. None throws: a failure comes back with the
// system's description of it, which the loaders put into their diagnostics.

/// The outcome of one read or listing: the value, or the error's description.
template <class Value>
struct ResourceFileOutcome {
  std::optional<Value> value;
  std::string error;
};

/// True when the file system holds an entry of any kind at `path`, a symbolic link included
/// whether or not it leads anywhere. A path that cannot be looked at for any reason other than
/// naming nothing counts as an entry, so the read that follows reports the failure.
[[nodiscard]] bool resourceEntryExists(const std::string& path);
/// True when `text`, given as a file's path or as the text itself, may name an entry: there is
/// one (of any kind, as above), or a folder on the way may not be searched and the entry may be
/// beyond it. Such a folder's listing, where it may be read, says whether the next name is in
/// it. Where it may not be read either, nothing can be seen, and the text is taken for a path
/// when it names that folder itself (it is absolute, or the folder lies below its first name) or
/// is one word with no white space; otherwise it is text that reads as no path, such as a
/// prompt given as words from a current folder that cannot be searched.
[[nodiscard]] bool resourceTextMayNameEntry(const std::string& text);
/// True when something is at `path` once symbolic links are followed (a dangling link or a loop
/// of links is absent); a path that cannot be looked at for another reason counts, as above.
[[nodiscard]] bool resourcePathExists(const std::string& path);
/// True when `path` is a directory or a symbolic link to one.
[[nodiscard]] bool isResourceDirectory(const std::string& path);
/// The names of a directory's entries, in the order the system lists them.
[[nodiscard]] ResourceFileOutcome<std::vector<std::string>> listResourceDirectory(
    const std::string& path);
/// Whether `path` is `ancestor` or lies below it, comparing the texts as they are (resolve
/// links and "." first).
[[nodiscard]] bool isWithinDirectory(const std::filesystem::path& path,
                                     const std::filesystem::path& ancestor);

/// How far a symbolic link on the way to a resource file may lead.
enum class ResourceLinkReach {
  /// Into the scope's roots only: links in the workspace, which whoever wrote it chose.
  roots,
  /// Anywhere but into the secret locations: a file the host names itself, or one in a folder
  /// above the workspace's repository (a home whose "Agents.md" lives in a dotfiles folder).
  anywhere,
};

/// Where a resource file may be reached through symbolic links, and where it may never come
/// from. A link on the way from `anchor` (the directory a loader searches from; it and the
/// directories above it do not count) down to the file is followed as `reach` says: with
/// `roots`, only when the file it leads to lies inside one of `roots` (the workspace's
/// repository first, then the user's global directory). A file named inside the global
/// directory is the user's own (skills or prompts kept in a dotfiles folder and linked in,
/// whichever workspace names them): links to it are followed anywhere. Wherever a link starts,
/// a file whose real path lies in one of `secrets` is never read, except the global
/// directory's own resources (see secretResourceLocations). A plain value.
struct ResourceLinkScope {
  std::filesystem::path anchor;
  std::vector<std::filesystem::path> roots;
  /// With links resolved, as an opened file's real path is.
  std::vector<std::filesystem::path> secrets;
  std::filesystem::path globalDir;
  ResourceLinkReach reach = ResourceLinkReach::roots;
};

/// The scope of a workspace at `cwd` (anchored there): its repository, as git finds it (runs
/// git once), and `globalDir` are the roots.
[[nodiscard]] ResourceLinkScope workspaceLinkScope(const std::filesystem::path& cwd,
                                                   const std::filesystem::path& globalDir);

/// The locations no resource file comes from: those a confined command never reads (keys,
/// logins, the app's own files: see CommandConfinement::secretPaths) and `globalDir`, which
/// holds the app's credentials and stored sessions wherever it is, with links resolved. Only
/// the global directory's context file, "SYSTEM.md", "APPEND_SYSTEM.md", skills and prompt
/// templates are read from it.
[[nodiscard]] std::vector<std::filesystem::path> secretResourceLocations(
    const std::filesystem::path& globalDir);

/// What became of one resource file: its bytes, or why it is ignored (a warning: the file is
/// not one to read), or why it could not be read (an error).
struct ResourceFileRead {
  std::optional<std::string> bytes;
  std::optional<std::string> ignored;
  std::string error;
};

/// The most bytes a resource file may have; a prompt file far larger than this would not fit a
/// model's context anyway.
inline constexpr std::size_t kMaxResourceFileBytes = std::size_t{2} << 20;

/// The text of the resource file at `path` if `scope` allows it, else nothing and one
/// diagnostic of `source`: a warning when the file is ignored, an error `readFailure` followed
/// by the system's description when it cannot be read, the error `invalidUtf8` when its bytes
/// are not UTF-8.
[[nodiscard]] std::optional<std::string> readResourceText(
    const std::string& path, const ResourceLinkScope& scope, std::string_view source,
    std::string_view readFailure, std::string_view invalidUtf8,
    std::vector<ResourceDiagnostic>& diagnostics);

/// Reads the resource file at `path` if `scope` allows it. Resource files steer a model that
/// runs commands, and a confined command can make and rename the names on the way, so the file
/// is opened once and everything is judged on the file opened (readOpenedResourceFile).
/// Whoever owns a link on the way chooses where it leads: such links must belong to the
/// current user or root too.
[[nodiscard]] ResourceFileRead readResourceFile(const std::string& path,
                                                const ResourceLinkScope& scope);

/// Judges and reads the file open as `descriptor`, which was opened by `path` (named in the
/// results): it must belong to the current user or root, lie in no secret location, lie in a
/// root where a link on the way led to it, and be a regular file of at most
/// kMaxResourceFileBytes (anything else, a FIFO or a device, is refused without waiting or
/// reading). Whatever `path` leads to by now, the file judged is the file read.
[[nodiscard]] ResourceFileRead readOpenedResourceFile(int descriptor, const std::string& path,
                                                      const ResourceLinkScope& scope);

}  // namespace brivel::agent
