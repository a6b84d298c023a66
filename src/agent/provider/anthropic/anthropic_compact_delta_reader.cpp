#include "agent/provider/anthropic/anthropic_compact_delta_reader.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "platform/json_string_escape.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kEventPrefix = R"({"type":"content_block_delta","index":)";
constexpr std::string_view kDeltaPrefix = R"(,"delta":{"type":")";
constexpr std::string_view kTextTag = R"(text_delta","text":")";
constexpr std::string_view kInputJsonTag = R"(input_json_delta","partial_json":")";
constexpr std::string_view kThinkingTag = R"(thinking_delta","thinking":")";
constexpr std::string_view kEventEnd = "}}";

// Compared a machine word at a time: these prefixes are a few dozen bytes and every event of
// a long reply is checked against them, where a library call per prefix would cost more than
// the comparison.
bool consume(std::string_view& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  std::size_t offset = 0;
  for (; offset + sizeof(uint64_t) <= prefix.size(); offset += sizeof(uint64_t)) {
    uint64_t have = 0;
    uint64_t want = 0;
    std::memcpy(&have, text.data() + offset, sizeof have);
    std::memcpy(&want, prefix.data() + offset, sizeof want);
    if (have != want) return false;
  }
  for (; offset < prefix.size(); ++offset) {
    if (text[offset] != prefix[offset]) return false;
  }
  text.remove_prefix(prefix.size());
  return true;
}

// The length of the run of bytes at the start of `text` that a JSON string holds as they are:
// up to the first quote, backslash or control character. Eight bytes at a time while no word
// holds any of them.
std::size_t plainRunLength(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101U;
  constexpr uint64_t kHighBits = 0x8080808080808080U;
  std::size_t length = 0;
  for (; length + sizeof(uint64_t) <= text.size(); length += sizeof(uint64_t)) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + length, sizeof word);
    // Whether any byte is zero, or below 0x20: exact for the word as a whole, which is all
    // this needs, since the bytes are then looked at one by one.
    const auto hasZero = [](uint64_t v) { return (v - kOnes) & ~v & kHighBits; };
    const uint64_t special = ((word - kOnes * 0x20) & ~word & kHighBits) |
                             hasZero(word ^ (kOnes * '"')) | hasZero(word ^ (kOnes * '\\'));
    if (special != 0) break;
  }
  while (length < text.size()) {
    const auto c = static_cast<unsigned char>(text[length]);
    if (c == '"' || c == '\\' || c < 0x20) break;
    ++length;
  }
  return length;
}

std::optional<uint32_t> consumeIndex(std::string_view& text) {
  std::size_t length = 0;
  uint64_t value = 0;
  while (length < text.size() && text[length] >= '0' && text[length] <= '9') {
    value = value * 10 + static_cast<uint64_t>(text[length] - '0');
    if (value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    ++length;
  }
  // A leading zero ("01") is not JSON; "1.0" or "1e0" goes the general way.
  if (length == 0 || (length > 1 && text[0] == '0')) return std::nullopt;
  text.remove_prefix(length);
  return static_cast<uint32_t>(value);
}

// Reads the rest of a JSON string whose opening quote is already consumed, and its closing
// quote; nothing for what the general reader might see differently.
std::optional<std::string> consumeString(std::string_view& text) {
  auto run = plainRunLength(text);
  if (run < text.size() && text[run] == '"') {
    // The common case, a fragment without escapes: one copy.
    std::string out(text.substr(0, run));
    text.remove_prefix(run + 1);
    return out;
  }
  // Escapes never decode longer than they are written, so this is the one allocation.
  std::string out;
  out.reserve(text.size());
  while (run < text.size()) {
    out.append(text.substr(0, run));
    const char stop = text[run];
    text.remove_prefix(run + 1);
    if (stop == '"') return out;
    if (stop != '\\' || !platform::appendJsonEscape(text, out)) return std::nullopt;
    run = plainRunLength(text);
  }
  return std::nullopt;
}

}  // namespace

std::optional<AnthropicStreamEvent::ContentBlockDelta> readCompactAnthropicDelta(
    std::string_view data) {
  auto rest = data;
  if (!consume(rest, kEventPrefix)) return std::nullopt;
  const auto index = consumeIndex(rest);
  if (!index || !consume(rest, kDeltaPrefix)) return std::nullopt;

  enum class Kind { text, inputJson, thinking };
  Kind kind = Kind::text;
  if (consume(rest, kTextTag)) {
    kind = Kind::text;
  } else if (consume(rest, kInputJsonTag)) {
    kind = Kind::inputJson;
  } else if (consume(rest, kThinkingTag)) {
    kind = Kind::thinking;
  } else {
    return std::nullopt;
  }
  auto fragment = consumeString(rest);
  if (!fragment || rest != kEventEnd) return std::nullopt;

  AnthropicStreamDelta delta;
  switch (kind) {
    case Kind::text:
      delta.value = AnthropicStreamDelta::Text{std::move(*fragment)};
      break;
    case Kind::inputJson:
      delta.value = AnthropicStreamDelta::InputJson{std::move(*fragment)};
      break;
    case Kind::thinking:
      delta.value = AnthropicStreamDelta::Reasoning{std::move(*fragment)};
      break;
  }
  return AnthropicStreamEvent::ContentBlockDelta{*index, std::move(delta)};
}

}  // namespace brivel::agent
