#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agent/session/agent_history_index_record.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The whole of a history's index document: one record per stored entry under the entry's id.
/// A plain value.
struct AgentHistoryIndex {
  int64_t version = 1;
  std::map<std::string, AgentHistoryIndexRecord> entries;

  bool operator==(const AgentHistoryIndex&) const = default;
};

void to_json(Json& json, const AgentHistoryIndex& value);
void from_json(const Json& json, AgentHistoryIndex& value);

/// Reads a whole "index.json" document as decode<AgentHistoryIndex>(parseJson(text)) would,
/// with the same errors, in time that grows as n log n with the number of records.
[[nodiscard]] AgentHistoryIndex decodeAgentHistoryIndexDocument(std::string_view text);

/// Reads `text` only when it is exactly the history encoder's text for the index it holds;
/// nothing otherwise, which says nothing about its validity.
[[nodiscard]] std::optional<AgentHistoryIndex> readStoredIndexDocument(std::string_view text);

/// Takes one record of an index under its key (the id the document files it under). The
/// reader may fill the same record again for the next one once the call returns: a sink that
/// keeps it moves it or copies it.
using AgentHistoryIndexRecordSink = std::function<void(std::string_view, AgentHistoryIndexRecord&&)>;
/// An AgentHistoryIndexRecordSink that also takes the number of the part the record was read
/// in (see readStoredIndexRecords).
using AgentHistoryIndexPartSink =
    std::function<void(std::size_t, std::string_view, AgentHistoryIndexRecord&&)>;

/// readStoredIndexDocument handing each record to `add` as it is read rather than holding them
/// all, and giving the version. The document is cut into at most `maxParts` runs of records of
/// about the same size, numbered from 0, each read on a thread of its own (the calling one
/// among them) for a document of megabytes: `add` takes a part's records on its thread, in
/// ascending key order, and each part's keys come after those of the parts before it. Nothing
/// where readStoredIndexDocument gives nothing, by when some records may have been handed over.
[[nodiscard]] std::optional<int64_t> readStoredIndexRecords(
    std::string_view text, std::size_t maxParts, const AgentHistoryIndexPartSink& add);

/// What readIndexAdditions found in an additions file.
struct AgentHistoryIndexAdditions {
  /// How many whole lines held a record.
  std::size_t recordCount = 0;
  /// Whether a whole line held no record (damage), or text followed the last line feed (a
  /// write cut short, or one still under way in the writer).
  bool isDamaged = false;

  bool operator==(const AgentHistoryIndexAdditions&) const = default;
};

/// Adds the records of an index additions file to `index`: JSON Lines, one record a line in
/// the history encoder's form, in the order written, a later record of an id replacing an
/// earlier one. Only whole lines count; a line that holds no record is passed over.
AgentHistoryIndexAdditions readIndexAdditions(std::string_view text, AgentHistoryIndex& index);
/// readIndexAdditions handing each record to `add`, under its own id, in the order written.
AgentHistoryIndexAdditions readIndexAdditions(std::string_view text,
                                              const AgentHistoryIndexRecordSink& add);

}  // namespace brivel::agent
