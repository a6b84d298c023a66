#pragma once

#include <string>
#include <vector>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The files a stretch of conversation read and changed, each list sorted; a file both read and
/// changed is listed only as modified. A plain value.
struct FileOperations {
  std::vector<std::string> readFiles{};
  std::vector<std::string> modifiedFiles{};

  bool operator==(const FileOperations&) const = default;
};

/// Writes "readFiles" then "modifiedFiles".
void to_json(Json& json, const FileOperations& operations);
/// Requires both keys, each an array of strings.
void from_json(const Json& json, FileOperations& operations);

}  // namespace brivel::agent
