/*
 * Builds the store's own failures. Each named factory pairs a kind with a payload and a full
 * sentence, and hands all three to the one private constructor. Equality looks at kind and payload
 * alone, so the wording can change without affecting comparisons.
 */
#include "agent/session/agent_history_store_error.hpp"

#include "agent/errors/store_held_elsewhere.hpp"

namespace brivel::agent {

AgentHistoryStoreError::AgentHistoryStoreError(Kind kind, std::string payload,
                                               const std::string& text)
    : std::runtime_error(text), kind_(kind), payload_(std::move(payload)) {}

// The id goes in twice: bare as the payload and again inside the sentence, so a caller need not
// parse what(). For "a1" the payload is "a1" and the text ends "with the id a1.". The braced
// return compiles because the constructor is not explicit and a static member may reach it.
AgentHistoryStoreError AgentHistoryStoreError::duplicateEntry(std::string_view entryId) {
  return {Kind::duplicateEntry, std::string(entryId),
          "The session history already holds an entry with the id " + std::string(entryId) +
              "."};
}

AgentHistoryStoreError AgentHistoryStoreError::missingEntry(std::string_view entryId) {
  return {Kind::missingEntry, std::string(entryId),
          "The session history holds no entry with the id " + std::string(entryId) + "."};
}

AgentHistoryStoreError AgentHistoryStoreError::missingSegment(std::string_view segmentId) {
  return {Kind::missingSegment, std::string(segmentId),
          "The session history lists no segment " + std::string(segmentId) + "."};
}

AgentHistoryStoreError AgentHistoryStoreError::missingSegmentFile(std::string_view path) {
  return {Kind::missingSegmentFile, std::string(path),
          "A file of the session history is missing: " + std::string(path)};
}

// The payload is the id met twice: if a names b as its parent and b names a, a walk from a fails
// with a.
AgentHistoryStoreError AgentHistoryStoreError::cycle(std::string_view entryId) {
  return {Kind::cycle, std::string(entryId),
          "The session history is damaged: the entry " + std::string(entryId) +
              " is its own ancestor."};
}

AgentHistoryStoreError AgentHistoryStoreError::corruptSegmentLine(std::string_view entryId) {
  return {Kind::corruptSegmentLine, std::string(entryId),
          "The session history is damaged: the stored line of the entry " +
              std::string(entryId) + " cannot be found."};
}

// There is no id to carry, so any two of these errors compare equal.
AgentHistoryStoreError AgentHistoryStoreError::missingCurrentSegment() {
  return {Kind::missingCurrentSegment, std::string(),
          "The session history is damaged: it names no segment to write to."};
}

AgentHistoryStoreError AgentHistoryStoreError::unsafeFileName(std::string_view name) {
  return {Kind::unsafeFileName, std::string(name),
          "The session history names a file outside its own directory: " + std::string(name)};
}

// The payload is the bare root; the sentence comes from a helper that takes its subject as an
// argument.
AgentHistoryStoreError AgentHistoryStoreError::openElsewhere(std::string_view root) {
  return {Kind::openElsewhere, std::string(root),
          storeHeldElsewhereText("The session history", root)};
}

}  // namespace brivel::agent
