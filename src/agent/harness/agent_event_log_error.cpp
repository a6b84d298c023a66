/*
 * Builds the event log's errors: each named constructor fixes a kind and its payload, and the
 * private constructor turns the two into the text of what(). Kind and payload are also kept apart
 * from that text, so callers can test them without parsing it.
 */
#include "agent/harness/agent_event_log_error.hpp"

#include "agent/errors/store_held_elsewhere.hpp"

namespace brivel::agent {
namespace {

// Yields the case name with the payload in parentheses, so a missing entry "e1" reads
// "missingEntry(e1)". Two cases differ: openElsewhere is worded as a sentence, and
// missingCurrentSegment has no payload to show.
std::string describeEventLogError(AgentEventLogError::Kind kind, std::string_view payload) {
  // Told to the person as the history's refusal is, since either store may be the one that
  // refuses a command while another window writes the session.
  if (kind == AgentEventLogError::Kind::openElsewhere) {
    return storeHeldElsewhereText("The session's event log", payload);
  }
  auto text = std::string(toString(kind));
  if (kind == AgentEventLogError::Kind::missingCurrentSegment) return text;
  return text + "(" + std::string(payload) + ")";
}

}  // namespace

// The base class is built before the members, so the text is made from the parameters and not from
// kind_ or payload_. The payload is copied, so the caller's view need not outlive the call.
AgentEventLogError::AgentEventLogError(Kind kind, std::string_view payload)
    : std::runtime_error(describeEventLogError(kind, payload)), kind_(kind), payload_(payload) {}

AgentEventLogError AgentEventLogError::missingSegment(std::string_view segmentId) {
  return {Kind::missingSegment, segmentId};
}
AgentEventLogError AgentEventLogError::missingSegmentPath(std::string_view segmentId) {
  return {Kind::missingSegmentPath, segmentId};
}
AgentEventLogError AgentEventLogError::missingSegmentFile(std::string_view fullPath) {
  return {Kind::missingSegmentFile, fullPath};
}
AgentEventLogError AgentEventLogError::missingEntry(std::string_view eventId) {
  return {Kind::missingEntry, eventId};
}
AgentEventLogError AgentEventLogError::cycle(std::string_view eventId) {
  return {Kind::cycle, eventId};
}
AgentEventLogError AgentEventLogError::missingCurrentSegment() {
  // The empty payload also takes part in equality, which makes any two errors of this case equal.
  return {Kind::missingCurrentSegment, ""};
}
AgentEventLogError AgentEventLogError::invalidSegmentPath(std::string_view segmentId) {
  return {Kind::invalidSegmentPath, segmentId};
}
AgentEventLogError AgentEventLogError::openElsewhere(std::string_view directory) {
  return {Kind::openElsewhere, directory};
}

// These names become part of what(), so renaming one changes the error's text.
std::string_view toString(AgentEventLogError::Kind kind) {
  switch (kind) {
    case AgentEventLogError::Kind::missingSegment:
      return "missingSegment";
    case AgentEventLogError::Kind::missingSegmentPath:
      return "missingSegmentPath";
    case AgentEventLogError::Kind::missingSegmentFile:
      return "missingSegmentFile";
    case AgentEventLogError::Kind::missingEntry:
      return "missingEntry";
    case AgentEventLogError::Kind::cycle:
      return "cycle";
    case AgentEventLogError::Kind::missingCurrentSegment:
      return "missingCurrentSegment";
    case AgentEventLogError::Kind::invalidSegmentPath:
      return "invalidSegmentPath";
    case AgentEventLogError::Kind::openElsewhere:
      return "openElsewhere";
  }
  // Reached only by a value outside the enum, as each enumerator returns above.
  return "openElsewhere";
}

}  // namespace brivel::agent
