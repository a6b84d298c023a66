/*
 * Turns one stored history line into a segment entry in one walk over its text. A single cursor
 * passes down from the line to its entry and the entry's message, whose members are gathered in
 * MessageMembers until the role picks readPrompt, readReply or readToolResult. Content and
 * free-form JSON are kept as views of the line at first and read afterwards, by a second cursor or
 * the full parser, so the line's text must stay in place throughout. A reader that returns nothing
 * makes its caller return nothing too, so a partly read entry never comes out.
 */
#include "agent/session/direct_session_entry_decoding.hpp"

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/messages/agent_message.hpp"
#include "agent/messages/agent_message_role.hpp"
#include "agent/messages/stop_reason.hpp"
#include "agent/session/direct_usage_decoding.hpp"
#include "agent/session/message_entry.hpp"
#include "platform/iso8601.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_cursor.hpp"

namespace brivel::agent {
namespace {
// Named apart from the event log's direct reader, with which a unity build may join this file.
namespace history_line {

using platform::JsonCursor;

// Each reader takes only the members the full reader of its type reads, each once, and gives
// up on anything else; the full reader then decides. A member the full reader ignores is
// given up on too: a root's line with one is read in full, which tells a garbled "parentId".

template <class T>
bool readOnce(JsonCursor& cursor, std::optional<T>& field) {
  // A filled field means the member came before. With {"id":"a","id":"b"} the second "id" returns
  // false, which ends the object's read, where otherwise the later value would silently win.
  if (field) return false;
  if constexpr (std::is_same_v<T, std::string>) {
    field = cursor.readString();
  } else if constexpr (std::is_same_v<T, bool>) {
    field = cursor.readBool();
  } else if constexpr (std::is_same_v<T, int64_t>) {
    field = cursor.readInteger();
  } else {
    // A view field takes its value unparsed, as the stretch of text skipValue passes over. The
    // assertion makes a field of an unplanned type a compile error instead of letting it land
    // here.
    static_assert(std::is_same_v<T, std::string_view>);
    field = cursor.skipValue();
  }
  return field.has_value();
}

// A member whose value is any JSON, parsed by the full parser: `line` is the whole line, whose
// nesting the full reader checks before anything else.
std::optional<JSONValue> parseValue(std::string_view text, std::string_view line) {
  // Depth is measured on the whole line because the value sits deep inside it: a tool call's
  // arguments object is already the sixth level, under the line, entry, message, content array and
  // block. Measured alone, it could pass in a line that is over the limit.
  if (!platform::isWithinJsonDepthLimit(line)) return std::nullopt;
  try {
    return platform::decode<JSONValue>(platform::parseJson(text));
  } catch (const platform::JsonDecodingError&) {
    // Only a decoding error becomes nothing, to send the line to the full reader. Other
    // exceptions, such as running out of memory, pass through.
    return std::nullopt;
  }
}

// `[<element>,…]`, each element read by `readElement`.
template <class Element, class ReadElement>
std::optional<std::vector<Element>> readArray(std::string_view text, ReadElement&& readElement) {
  JsonCursor cursor(text);
  std::vector<Element> elements;
  if (!cursor.take('[')) return std::nullopt;
  // The empty array is settled first because the loop below demands an element before it looks for
  // a comma. "[]" therefore gives an empty vector, which callers must tell apart from nothing.
  if (!cursor.take(']')) {
    do {
      auto element = readElement(cursor);
      if (!element) return std::nullopt;
      elements.push_back(std::move(*element));
    } while (cursor.take(','));
    if (!cursor.take(']')) return std::nullopt;
  }
  // The view should hold exactly one array, so text left after its bracket is refused.
  if (!cursor.isAtEnd()) return std::nullopt;
  return elements;
}

// Only a text block; the other kinds are left to the full reader.
std::optional<ContentBlock> readContentBlock(JsonCursor& cursor) {
  std::optional<std::string> type;
  std::optional<std::string> text;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "type") return readOnce(cursor, type);
    if (name == "text") return readOnce(cursor, text);
    return false;
  });
  // An absent type compares unequal to "text", so this one test covers both a missing and a
  // different type.
  if (!isRead || type != "text" || !text) return std::nullopt;
  return ContentBlock::text(std::move(*text));
}

// Reads a text, reasoning or tool call block. The members of all three kinds are gathered before
// any is judged, since "type" may come in any position and the encoder writes it last. `line`
// serves only the depth check in parseValue.
std::optional<AssistantContentBlock> readReplyBlock(JsonCursor& cursor, std::string_view line) {
  std::optional<std::string> type;
  std::optional<std::string> text;
  std::optional<std::string> textSignature;
  std::optional<std::string> reasoning;
  std::optional<std::string> reasoningSignature;
  std::optional<bool> redacted;
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string_view> arguments;
  std::optional<std::string> thoughtSignature;
  const bool isRead = cursor.readObject([&](std::string_view member) {
    if (member == "type") return readOnce(cursor, type);
    if (member == "text") return readOnce(cursor, text);
    if (member == "textSignature") return readOnce(cursor, textSignature);
    if (member == "reasoning") return readOnce(cursor, reasoning);
    if (member == "reasoningSignature") return readOnce(cursor, reasoningSignature);
    if (member == "redacted") return readOnce(cursor, redacted);
    if (member == "id") return readOnce(cursor, id);
    if (member == "name") return readOnce(cursor, name);
    if (member == "arguments") return readOnce(cursor, arguments);
    if (member == "thoughtSignature") return readOnce(cursor, thoughtSignature);
    return false;
  });
  if (!isRead || !type) return std::nullopt;
  // These test presence, not value: "redacted": false still counts as a reasoning member. A block
  // is taken only when it has no member of another kind, so a text block with an "id" matches none
  // of the branches and is left to the full reader.
  const bool hasTextMembers = text || textSignature;
  const bool hasReasoningMembers = reasoning || reasoningSignature || redacted;
  const bool hasCallMembers = id || name || arguments || thoughtSignature;
  if (*type == "text" && text && !hasReasoningMembers && !hasCallMembers) {
    return AssistantContentBlock(
        AssistantContentBlock::Text{std::move(*text), std::move(textSignature)});
  }
  if (*type == "reasoning" && reasoning && !hasTextMembers && !hasCallMembers) {
    AssistantContentBlock::Reasoning block;
    block.text = std::move(*reasoning);
    block.signature = std::move(reasoningSignature);
    block.redacted = redacted.value_or(false);
    return AssistantContentBlock(std::move(block));
  }
  // Text and reasoning blocks that failed their own conditions also arrive here, and the type test
  // turns them away.
  if (*type != "toolCall" || !id || !name || !arguments || hasTextMembers || hasReasoningMembers) {
    return std::nullopt;
  }
  // Arguments are parsed only once the block is known to be a complete tool call, so a refused
  // block never pays for the parse.
  auto value = parseValue(*arguments, line);
  if (!value) return std::nullopt;
  AgentToolCallBlock call;
  call.id = std::move(*id);
  call.name = std::move(*name);
  call.arguments = std::move(*value);
  call.thoughtSignature = std::move(thoughtSignature);
  return AssistantContentBlock(std::move(call));
}

// The members of a stored message, read before its role is known: the role's name sorts
// after most of them. Values whose form depends on the role are kept as text.
struct MessageMembers {
  std::optional<std::string> role;
  std::optional<std::string_view> content;
  std::optional<int64_t> timestamp;
  // A reply's.
  std::optional<std::string> api;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> responseModel;
  std::optional<std::string> responseId;
  std::optional<std::string> turnId;
  std::optional<std::string> errorMessage;
  std::optional<std::string> stopReason;
  std::optional<Usage> usage;
  // A tool result's.
  std::optional<std::string> toolCallId;
  std::optional<std::string> toolName;
  std::optional<std::string_view> details;
  std::optional<bool> isError;

  // Reads the value of the member `name` into its field. A new member needs a line here and a
  // place in hasReplyMembers or hasResultMembers, or messages of the wrong role would be accepted
  // with it and lose it.
  bool read(JsonCursor& cursor, std::string_view name) {
    if (name == "role") return readOnce(cursor, role);
    if (name == "content") return readOnce(cursor, content);
    if (name == "timestamp") return readOnce(cursor, timestamp);
    if (name == "api") return readOnce(cursor, api);
    if (name == "provider") return readOnce(cursor, provider);
    if (name == "model") return readOnce(cursor, model);
    if (name == "responseModel") return readOnce(cursor, responseModel);
    if (name == "responseId") return readOnce(cursor, responseId);
    if (name == "turnId") return readOnce(cursor, turnId);
    if (name == "errorMessage") return readOnce(cursor, errorMessage);
    if (name == "stopReason") return readOnce(cursor, stopReason);
    if (name == "toolCallId") return readOnce(cursor, toolCallId);
    if (name == "toolName") return readOnce(cursor, toolName);
    if (name == "details") return readOnce(cursor, details);
    if (name == "isError") return readOnce(cursor, isError);
    // Usage has a reader of its own, so the repeat check that readOnce makes for the others is
    // made here by hand, together with the refusal of unknown names.
    if (name != "usage" || usage) return false;
    usage = readUsageDirectly(cursor);
    return usage.has_value();
  }
  // Role, content and timestamp are in neither group, because the three kinds of message share
  // them.
  [[nodiscard]] bool hasReplyMembers() const {
    return api || provider || model || responseModel || responseId || turnId || errorMessage ||
           stopReason || usage;
  }
  [[nodiscard]] bool hasResultMembers() const {
    return toolCallId || toolName || details || isError;
  }
};

// Takes a message with no members beyond the shared ones. Like the two readers below, it
// dereferences content and timestamp unchecked, relying on readMessage to have found both, and
// moves strings out of `members`, which is spent afterwards.
std::optional<AgentMessage> readPrompt(MessageMembers& members) {
  if (members.hasReplyMembers() || members.hasResultMembers()) return std::nullopt;
  auto content = readArray<ContentBlock>(*members.content, readContentBlock);
  if (!content) return std::nullopt;
  UserMessage message;
  message.content = std::move(*content);
  message.timestamp = *members.timestamp;
  return AgentMessage::user(std::move(message));
}

// Needs api, provider and model. The other reply members may be missing: usage and the stop reason
// then take defaults, and the rest stay absent in the message.
std::optional<AgentMessage> readReply(MessageMembers& members, std::string_view line) {
  if (members.hasResultMembers() || !members.api || !members.provider || !members.model) {
    return std::nullopt;
  }
  // A missing stop reason reads as stop, but a name that stopReasonFromString does not know gives
  // up instead of falling back to that default.
  auto stopReason = StopReason::stop;
  if (members.stopReason) {
    const auto named = stopReasonFromString(*members.stopReason);
    if (!named) return std::nullopt;
    stopReason = *named;
  }
  // readArray calls its element reader with the cursor alone, so the lambda carries the line along
  // for the depth check.
  auto content = readArray<AssistantContentBlock>(
      *members.content, [line](JsonCursor& cursor) { return readReplyBlock(cursor, line); });
  if (!content) return std::nullopt;
  AssistantMessage message;
  message.content = std::move(*content);
  message.api = std::move(*members.api);
  message.provider = std::move(*members.provider);
  message.model = std::move(*members.model);
  message.responseModel = std::move(members.responseModel);
  message.responseId = std::move(members.responseId);
  message.turnId = std::move(members.turnId);
  message.usage = members.usage.value_or(Usage{});
  message.stopReason = stopReason;
  message.errorMessage = std::move(members.errorMessage);
  message.timestamp = *members.timestamp;
  return AgentMessage::assistant(std::move(message));
}

// Needs the call's id and the tool's name. Details are optional, and a missing "isError" reads as
// false.
std::optional<AgentMessage> readToolResult(MessageMembers& members, std::string_view line) {
  if (members.hasReplyMembers() || !members.toolCallId || !members.toolName) return std::nullopt;
  auto content = readArray<ContentBlock>(*members.content, readContentBlock);
  if (!content) return std::nullopt;
  ToolResultMessage message;
  if (members.details) {
    // A null there is no details for the full reader, not a null value.
    auto details = parseValue(*members.details, line);
    if (!details || details->isNull()) return std::nullopt;
    message.details = std::move(*details);
  }
  message.toolCallId = std::move(*members.toolCallId);
  message.toolName = std::move(*members.toolName);
  message.content = std::move(*content);
  message.isError = members.isError.value_or(false);
  message.timestamp = *members.timestamp;
  return AgentMessage::toolResult(std::move(message));
}

// Reads the whole message object before looking at the role, then checks the three shared members
// that the readers by role depend on.
std::optional<AgentMessage> readMessage(JsonCursor& cursor, std::string_view line) {
  MessageMembers members;
  const bool isRead =
      cursor.readObject([&](std::string_view name) { return members.read(cursor, name); });
  if (!isRead || !members.role || !members.content || !members.timestamp) return std::nullopt;
  // An unknown role name is folded into custom, which is among the cases that give up. The cases
  // are listed without a default so that a compiler can warn here when a role is added.
  switch (agentMessageRoleFromString(*members.role).value_or(AgentMessageRole::custom)) {
    case AgentMessageRole::user:
      return readPrompt(members);
    case AgentMessageRole::assistant:
      return readReply(members, line);
    case AgentMessageRole::toolResult:
      return readToolResult(members, line);
    case AgentMessageRole::bashExecution:
    case AgentMessageRole::custom:
    case AgentMessageRole::context:
    case AgentMessageRole::branchSummary:
    case AgentMessageRole::compactionSummary:
    case AgentMessageRole::mailbox:
      return std::nullopt;
  }
  return std::nullopt;
}

// Only "parentId" may be missing, and it then stays absent in the entry. The entry's timestamp is
// text in ISO 8601 form, unlike the message's own, which is an integer.
std::optional<MessageEntry> readMessageEntry(JsonCursor& cursor, std::string_view line) {
  std::optional<std::string> type;
  std::optional<std::string> id;
  std::optional<std::string> parentId;
  std::optional<std::string> timestamp;
  std::optional<AgentMessage> message;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "type") return readOnce(cursor, type);
    if (name == "id") return readOnce(cursor, id);
    if (name == "parentId") return readOnce(cursor, parentId);
    if (name == "timestamp") return readOnce(cursor, timestamp);
    // Refuses both an unknown member and a second message, since readMessage has no repeat check
    // of its own.
    if (name != "message" || message) return false;
    message = readMessage(cursor, line);
    return message.has_value();
  });
  if (!isRead || type != "message" || !id || !timestamp || !message) return std::nullopt;
  const auto storedAt = platform::parseIso8601(*timestamp);
  if (!storedAt) return std::nullopt;
  return MessageEntry{std::move(*id), std::move(parentId), *storedAt, std::move(*message)};
}

}  // namespace history_line
}  // namespace

// Reads the outer object, whose type must be "entry", and passes the full line down beside the
// cursor because nested values are checked against the line's depth.
std::optional<AgentHistorySegmentEntry> decodeSegmentEntryLineDirectly(std::string_view line) {
  platform::JsonCursor cursor(line);
  std::optional<std::string> type;
  std::optional<std::string> segmentId;
  std::optional<MessageEntry> entry;
  const bool isRead = cursor.readObject([&](std::string_view name) {
    if (name == "type") return history_line::readOnce(cursor, type);
    if (name == "segmentId") return history_line::readOnce(cursor, segmentId);
    if (name != "entry" || entry) return false;
    entry = history_line::readMessageEntry(cursor, line);
    return entry.has_value();
  });
  // Text after the closing brace refuses the line, even when the object before it was read whole.
  if (!isRead || !cursor.isAtEnd() || type != "entry" || !segmentId || !entry) {
    return std::nullopt;
  }
  return AgentHistorySegmentEntry{AgentHistorySegmentID{std::move(*segmentId)},
                                  SessionEntry::message(std::move(*entry))};
}

}  // namespace brivel::agent
