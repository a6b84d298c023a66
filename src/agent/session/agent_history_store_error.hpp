#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::agent {

/// The failures of a session's entry store that are the store's own; file-system and JSON
/// errors reach the caller unchanged beside it. Carries its case and one payload text (an entry
/// id, a segment id or a file path, by case); what() is the text a user sees.
class AgentHistoryStoreError final : public std::runtime_error {
 public:
  enum class Kind {
    duplicateEntry,
    missingEntry,
    missingSegment,
    missingSegmentFile,
    cycle,
    corruptSegmentLine,
    missingCurrentSegment,
    /// A stored document names a file that is not a bare name of the expected form; the store
    /// refuses it rather than read or write outside its own directory.
    unsafeFileName,
    /// Another store, in this process or another, holds the history open for writing; this
    /// one may read it but not change it.
    openElsewhere,
  };

  static AgentHistoryStoreError duplicateEntry(std::string_view entryId);
  static AgentHistoryStoreError missingEntry(std::string_view entryId);
  static AgentHistoryStoreError missingSegment(std::string_view segmentId);
  static AgentHistoryStoreError missingSegmentFile(std::string_view path);
  static AgentHistoryStoreError cycle(std::string_view entryId);
  static AgentHistoryStoreError corruptSegmentLine(std::string_view entryId);
  static AgentHistoryStoreError missingCurrentSegment();
  static AgentHistoryStoreError unsafeFileName(std::string_view name);
  static AgentHistoryStoreError openElsewhere(std::string_view root);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The entry id, segment id, path or file name the case carries; empty for
  /// missingCurrentSegment.
  [[nodiscard]] const std::string& payload() const noexcept { return payload_; }

  /// Same case and same payload.
  bool operator==(const AgentHistoryStoreError& other) const noexcept {
    return kind_ == other.kind_ && payload_ == other.payload_;
  }

 private:
  AgentHistoryStoreError(Kind kind, std::string payload, const std::string& text);

  Kind kind_;
  std::string payload_;
};

}  // namespace brivel::agent
