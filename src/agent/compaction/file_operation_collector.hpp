#pragma once

#include <optional>
#include <set>
#include <string>

#include "agent/compaction/file_operations.hpp"
#include "agent/messages/agent_message.hpp"
#include "agent/messages/json_value.hpp"

namespace brivel::agent {

/// Gathers the paths that a stretch of conversation read, wrote and edited, from the assistant's
/// tool calls and from the details of earlier summaries. One collector per compaction or
/// branch summary; not shared between threads.
class FileOperationCollector {
 public:
  /// Adds the "path" of each "read", "write" and "edit" call of an assistant message (names
  /// compared exactly); other messages and calls without a string path add nothing.
  void addToolCalls(const AgentMessage& message);
  /// Adds the string elements of an earlier summary's "readFiles" (as read) and "modifiedFiles"
  /// (as edited) when the details are an object holding arrays; anything else adds nothing.
  void addSummaryDetails(const std::optional<JSONValue>& details);
  /// Modified files are those written or edited; a file both read and modified is only listed
  /// as modified. Both lists sorted ascending.
  [[nodiscard]] FileOperations lists() const;

 private:
  std::set<std::string> read_;
  std::set<std::string> written_;
  std::set<std::string> edited_;
};

}  // namespace brivel::agent
