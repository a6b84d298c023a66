/*
 * Converts the file lists to and from a JSON object with one array per list, using the same two
 * keys in both directions so that written lists can be read back.
 */
#include "agent/compaction/file_operations.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const FileOperations& operations) {
  // Replaces whatever the value held before, so no earlier members remain.
  json = Json::object();
  platform::set(json, "readFiles", operations.readFiles);
  platform::set(json, "modifiedFiles", operations.modifiedFiles);
}

void from_json(const Json& json, FileOperations& operations) {
  platform::requireObject(json);
  operations.readFiles = platform::required<std::vector<std::string>>(json, "readFiles");
  operations.modifiedFiles = platform::required<std::vector<std::string>>(json, "modifiedFiles");
}

}  // namespace brivel::agent
