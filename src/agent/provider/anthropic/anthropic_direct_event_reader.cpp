#include "agent/provider/anthropic/anthropic_direct_event_reader.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "agent/provider/anthropic/anthropic_stop_reason.hpp"
#include "platform/json_cursor.hpp"

namespace brivel::agent {
namespace {

using Event = AnthropicStreamEvent;
using EventMember = std::optional<std::string_view>;

// Deeper than any event the service sends; a deeper one goes the general way.
constexpr std::size_t kEventDepthLimit = 16;

// The value texts of the members of the object `text` named in `names`, each checked as the
// general reader checks it, and the other members checked and passed over. Nothing when the
// text is no such object, or when a named member comes twice: the general reader then keeps
// the last one, and that case is left to it.
template <std::size_t Count>
std::optional<std::array<EventMember, Count>> readMembers(
    std::string_view text, const std::array<std::string_view, Count>& names) {
  std::array<EventMember, Count> members{};
  platform::JsonCursor cursor(text);
  const bool isRead = cursor.readObject([&](std::string_view name) {
    const auto value = cursor.readCheckedValue(kEventDepthLimit);
    if (!value) return false;
    for (std::size_t index = 0; index < Count; ++index) {
      if (names[index] != name) continue;
      if (members[index]) return false;
      members[index] = value;
    }
    return true;
  });
  if (!isRead || !cursor.isAtEnd()) return std::nullopt;
  return members;
}

// Missing and null read alike wherever a member is optional, and fail alike where it is
// required.
bool isAbsent(const EventMember& member) { return !member || *member == "null"; }

// Each reader below gives false where the general reader fails.

bool readString(std::string_view text, std::string& out) {
  auto value = platform::JsonCursor(text).readString();
  if (!value) return false;
  out = std::move(*value);
  return true;
}

bool readRequired(const EventMember& member, std::string& out) {
  return !isAbsent(member) && readString(*member, out);
}

bool readOptional(const EventMember& member, std::optional<std::string>& out) {
  if (isAbsent(member)) return true;
  out.emplace();
  return readString(*member, *out);
}

bool readOr(const EventMember& member, std::string& out) {
  return isAbsent(member) || readString(*member, out);
}

// A required type tag. One without escapes, as the service writes every tag, is read where it
// lies: nearly every event has two, and most are too long to be stored without an allocation.
// `storage` holds one that had to be decoded.
bool readTag(const EventMember& member, std::string& storage, std::string_view& tag) {
  if (isAbsent(member)) return false;
  const auto text = *member;
  // The member is a checked value: a quote at its start makes it a whole string.
  if (text.starts_with('"') && text.find('\\') == std::string_view::npos) {
    tag = text.substr(1, text.size() - 2);
    return true;
  }
  if (!readString(text, storage)) return false;
  tag = storage;
  return true;
}

// A whole number written without fraction or exponent; "1.0" is left to the general reader.
bool readCount(std::string_view text, uint32_t& out) {
  const auto value = platform::JsonCursor(text).readInteger();
  if (!value || *value < 0 || *value > std::numeric_limits<uint32_t>::max()) return false;
  out = static_cast<uint32_t>(*value);
  return true;
}

bool readOptionalCount(const EventMember& member, std::optional<uint32_t>& out) {
  if (isAbsent(member)) return true;
  out.emplace();
  return readCount(*member, *out);
}

bool readIndex(const EventMember& member, uint32_t& out) {
  return !isAbsent(member) && readCount(*member, out);
}

bool readUsage(const EventMember& member, std::optional<AnthropicUsage>& out) {
  if (isAbsent(member)) return true;
  const auto members = readMembers<4>(
      *member,
      {"input_tokens", "output_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"});
  if (!members) return false;
  auto& usage = out.emplace();
  return readOptionalCount((*members)[0], usage.inputTokens) &&
         readOptionalCount((*members)[1], usage.outputTokens) &&
         readOptionalCount((*members)[2], usage.cacheCreationInputTokens) &&
         readOptionalCount((*members)[3], usage.cacheReadInputTokens);
}

bool readMessageStart(const EventMember& member, AnthropicStreamMessageStart& out) {
  if (isAbsent(member)) return false;
  const auto members = readMembers<3>(*member, {"id", "model", "usage"});
  return members && readRequired((*members)[0], out.id) && readRequired((*members)[1], out.model) &&
         readUsage((*members)[2], out.usage);
}

bool readBlockStart(const EventMember& member, AnthropicStreamContentBlockStart& out) {
  using Start = AnthropicStreamContentBlockStart;
  if (isAbsent(member)) return false;
  const auto members = readMembers<8>(
      *member, {"type", "text", "id", "name", "input", "thinking", "signature", "data"});
  std::string storage;
  std::string_view tag;
  if (!members || !readTag((*members)[0], storage, tag)) return false;
  const auto& [_, text, id, name, input, thinking, signature, data] = *members;
  if (tag == "text") {
    auto& block = out.value.emplace<Start::Text>();
    return readOr(text, block.text);
  }
  if (tag == "tool_use") {
    auto& block = out.value.emplace<Start::ToolUse>();
    // The service always starts a call with an empty input; any other is left to the general
    // reader.
    if (!isAbsent(input)) {
      if (*input != "{}") return false;
      block.input = JSONValue(JSONValue::Object{});
    }
    return readRequired(id, block.id) && readRequired(name, block.name);
  }
  if (tag == "thinking") {
    auto& block = out.value.emplace<Start::Thinking>();
    return readOr(thinking, block.thinking) && readOr(signature, block.signature);
  }
  if (tag == "redacted_thinking") {
    return readOr(data, out.value.emplace<Start::RedactedThinking>().data);
  }
  out.value = Start::Unknown{};
  return true;
}

bool readDelta(const EventMember& member, AnthropicStreamDelta& out) {
  using Delta = AnthropicStreamDelta;
  if (isAbsent(member)) return false;
  const auto members =
      readMembers<5>(*member, {"type", "text", "partial_json", "thinking", "signature"});
  std::string storage;
  std::string_view tag;
  if (!members || !readTag((*members)[0], storage, tag)) return false;
  const auto& [_, text, partialJSON, thinking, signature] = *members;
  if (tag == "text_delta") return readRequired(text, out.value.emplace<Delta::Text>().text);
  if (tag == "input_json_delta") {
    return readRequired(partialJSON, out.value.emplace<Delta::InputJson>().partialJSON);
  }
  if (tag == "thinking_delta") {
    return readRequired(thinking, out.value.emplace<Delta::Reasoning>().text);
  }
  if (tag == "signature_delta") {
    return readOr(signature, out.value.emplace<Delta::Signature>().signature);
  }
  out.value = Delta::Unknown{};
  return true;
}

bool readMessageDelta(const EventMember& member, AnthropicStreamMessageDelta& out) {
  if (isAbsent(member)) return false;
  const auto members = readMembers<2>(*member, {"stop_reason", "stop_sequence"});
  if (!members) return false;
  std::optional<std::string> stopReason;
  if (!readOptional((*members)[0], stopReason)) return false;
  if (stopReason) out.stopReason = anthropicStopReasonFromString(*stopReason);
  return readOptional((*members)[1], out.stopSequence);
}

bool readError(const EventMember& member, AnthropicStreamError& out) {
  if (isAbsent(member)) return false;
  const auto members = readMembers<2>(*member, {"type", "message"});
  return members && readRequired((*members)[0], out.errorType) &&
         readRequired((*members)[1], out.message);
}

}  // namespace

std::optional<AnthropicStreamEvent> readAnthropicStreamEventDirectly(std::string_view data) {
  const auto members = readMembers<7>(
      data, {"type", "index", "message", "content_block", "delta", "usage", "error"});
  std::string storage;
  std::string_view tag;
  if (!members || !readTag((*members)[0], storage, tag)) return std::nullopt;
  const auto& [_, index, message, contentBlock, delta, usage, error] = *members;
  if (tag == "message_start") {
    Event::MessageStart event;
    if (!readMessageStart(message, event.message)) return std::nullopt;
    return Event(std::move(event));
  }
  if (tag == "content_block_start") {
    Event::ContentBlockStart event;
    if (!readIndex(index, event.index) || !readBlockStart(contentBlock, event.contentBlock)) {
      return std::nullopt;
    }
    return Event(std::move(event));
  }
  if (tag == "content_block_delta") {
    Event::ContentBlockDelta event;
    if (!readIndex(index, event.index) || !readDelta(delta, event.delta)) return std::nullopt;
    return Event(std::move(event));
  }
  if (tag == "content_block_stop") {
    Event::ContentBlockStop event;
    if (!readIndex(index, event.index)) return std::nullopt;
    return Event(event);
  }
  if (tag == "message_delta") {
    Event::MessageDelta event;
    if (!readMessageDelta(delta, event.delta) || !readUsage(usage, event.usage)) {
      return std::nullopt;
    }
    return Event(std::move(event));
  }
  if (tag == "message_stop") return Event(Event::MessageStop{});
  if (tag == "ping") return Event(Event::Ping{});
  if (tag == "error") {
    Event::Error event;
    if (!readError(error, event.error)) return std::nullopt;
    return Event(std::move(event));
  }
  return Event(Event::Unknown{});
}

}  // namespace brivel::agent
