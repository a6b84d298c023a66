#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::agent {

/// The event log's own failures. Carries its case and the id or path concerned; what() names
/// both, and for openElsewhere says so in the words the session history uses. File-system and
/// JSON failures reach callers as their own exception types instead.
class AgentEventLogError final : public std::runtime_error {
 public:
  enum class Kind {
    missingSegment,
    missingSegmentPath,
    missingSegmentFile,
    missingEntry,
    cycle,
    missingCurrentSegment,
    /// A descriptor whose stored file name is not the one its sequence and id give: the log
    /// never opens a file it did not name itself.
    invalidSegmentPath,
    /// Another log object, in this process or another, writes this log: it can be read here
    /// but not changed until that one has gone.
    openElsewhere,
  };

  static AgentEventLogError missingSegment(std::string_view segmentId);
  static AgentEventLogError missingSegmentPath(std::string_view segmentId);
  static AgentEventLogError missingSegmentFile(std::string_view fullPath);
  static AgentEventLogError missingEntry(std::string_view eventId);
  static AgentEventLogError cycle(std::string_view eventId);
  static AgentEventLogError missingCurrentSegment();
  static AgentEventLogError invalidSegmentPath(std::string_view segmentId);
  static AgentEventLogError openElsewhere(std::string_view directory);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The segment id, entry id, full path or directory the case carries; empty for missingCurrentSegment.
  [[nodiscard]] const std::string& payload() const noexcept { return payload_; }

  friend bool operator==(const AgentEventLogError& left, const AgentEventLogError& right) {
    return left.kind_ == right.kind_ && left.payload_ == right.payload_;
  }

 private:
  AgentEventLogError(Kind kind, std::string_view payload);

  Kind kind_;
  std::string payload_;
};

[[nodiscard]] std::string_view toString(AgentEventLogError::Kind kind);

}  // namespace brivel::agent
