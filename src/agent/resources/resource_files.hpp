#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brivel::agent {

// File-system reads shared by the resource loaders. None throws: a failure comes back with the
// system's description of it, which the loaders put into their diagnostics.

/// The outcome of one read or listing: the value, or the error's description.
template <class Value>
struct ResourceFileOutcome {
  std::optional<Value> value;
  std::string error;
};

/// True when anything is at `path`, following symbolic links.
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

/// The most bytes a resource file may have; a prompt file far larger than this would not fit a
/// model's context anyway.
inline constexpr std::size_t kMaxResourceFileBytes = std::size_t{2} << 20;

/// The whole bytes of a regular file of at most kMaxResourceFileBytes. Anything else (a FIFO,
/// a device) is refused at once, without waiting or reading.
[[nodiscard]] ResourceFileOutcome<std::string> readResourceFile(const std::string& path);

/// Where a resource file may be reached through symbolic links. A link on the way from
/// `anchor` (the directory a loader searches from; it and the directories above it do not
/// count) down to the file is followed only when the file it leads to lies inside one of
/// `roots`: the workspace's repository and the user's global directory. A plain value.
struct ResourceLinkScope {
  std::filesystem::path anchor;
  std::vector<std::filesystem::path> roots;
};

/// Why the resource file at `path` is ignored, or nothing when it may be read. Resource files
/// steer a model that runs commands, so the file and every link on its way must belong to the
/// current user or root, and a link may not lead outside `scope`'s roots (a context file linked
/// to a login file would otherwise be sent to the model).
[[nodiscard]] std::optional<std::string> ignoredResourceFileMessage(const std::string& path,
                                                                    const ResourceLinkScope& scope);

}  // namespace brivel::agent
