#pragma once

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
/// The whole bytes of a file.
[[nodiscard]] ResourceFileOutcome<std::string> readResourceFile(const std::string& path);
/// Resource files steer a model that runs commands, so only files of the current user or of
/// root are trusted; for any other owner this gives the diagnostic text naming the reason.
[[nodiscard]] std::optional<std::string> untrustedOwnerMessage(const std::string& path);

}  // namespace brivel::agent
