#include "agent/errors/server_error_message.hpp"

#include "platform/json_coding.hpp"
#include "platform/json_string_escape.hpp"
#include "platform/unicode_text.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kEllipsis = "\u2026";

const Json* stringMember(const Json& object, std::string_view key) {
  const auto* member = object.is_object() ? platform::findMember(object, key) : nullptr;
  return member != nullptr && member->is_string() ? member : nullptr;
}

// The members vendors put their explanation in: {"error":{"message":…}} (Anthropic, OpenAI,
// Google), {"message":…}, {"error":"…"} and {"detail":"…"} (servers of open models). Google
// may wrap the object in an array.
std::optional<std::string> messageOfDocument(const Json& document) {
  const auto& root = document.is_array() && !document.empty() ? document.front() : document;
  const auto* error = root.is_object() ? platform::findMember(root, "error") : nullptr;
  for (const auto* member :
       {error != nullptr ? stringMember(*error, "message") : nullptr, stringMember(root, "message"),
        stringMember(root, "error"), stringMember(root, "detail")}) {
    if (member != nullptr) return member->get<std::string>();
  }
  return std::nullopt;
}

// The first "message" string of a JSON text cut short, read as far as it goes: the body a
// failure keeps is only the start of a long reply.
std::optional<std::string> messageOfCutDocument(std::string_view text) {
  constexpr std::string_view kKey = "\"message\"";
  const auto at = text.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  auto rest = platform::trimWhitespace(text.substr(at + kKey.size()));
  if (!rest.starts_with(':')) return std::nullopt;
  rest = platform::trimWhitespace(rest.substr(1));
  if (!rest.starts_with('"')) return std::nullopt;
  rest.remove_prefix(1);
  std::string message;
  while (!rest.empty() && rest.front() != '"') {
    if (rest.front() != '\\') {
      message.push_back(rest.front());
      rest.remove_prefix(1);
      continue;
    }
    rest.remove_prefix(1);
    if (!platform::appendJsonEscape(rest, message)) break;
  }
  return message;
}

// The scalar value of one well-formed UTF-8 sequence.
char32_t scalarOf(std::string_view bytes) {
  constexpr unsigned char kLeadMasks[] = {0x7F, 0x1F, 0x0F, 0x07};
  auto scalar =
      static_cast<char32_t>(static_cast<unsigned char>(bytes[0]) & kLeadMasks[bytes.size() - 1]);
  for (std::size_t index = 1; index < bytes.size(); ++index) {
    scalar = (scalar << 6U) | (static_cast<unsigned char>(bytes[index]) & 0x3FU);
  }
  return scalar;
}

// Controls (line breaks and tabs among them), the line and paragraph separators, and the
// marks, embeddings, overrides and isolates that could turn the text around them.
bool isShownAsSpace(char32_t scalar) {
  return scalar < 0x20 || (scalar >= 0x7F && scalar <= 0x9F) || scalar == 0x061C ||
         scalar == 0x200E || scalar == 0x200F || (scalar >= 0x2028 && scalar <= 0x202E) ||
         (scalar >= 0x2066 && scalar <= 0x2069);
}

// One line of well-formed text without anything that acts rather than shows.
std::string plainLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  while (!text.empty()) {
    const auto sequence = platform::scanUtf8Sequence(text);
    const auto bytes = text.substr(0, sequence.length);
    text.remove_prefix(sequence.length);
    if (!sequence.isWellFormed) {
      line.append(platform::kUtf8ReplacementCharacter);
      continue;
    }
    if (isShownAsSpace(scalarOf(bytes))) {
      line.push_back(' ');
    } else {
      line.append(bytes);
    }
  }
  return platform::collapseWhitespace(line);
}

}  // namespace

std::optional<std::string> serverErrorMessage(std::string_view body) {
  const auto trimmed = platform::trimWhitespace(body);
  if (trimmed.empty() || trimmed.starts_with('<')) return std::nullopt;
  std::optional<std::string> message;
  if (trimmed.starts_with('{') || trimmed.starts_with('[')) {
    try {
      message = messageOfDocument(platform::parseJsonReplacingLoneSurrogates(trimmed));
    } catch (const platform::JsonDecodingError&) {
      message = messageOfCutDocument(trimmed);
    }
  } else {
    message = std::string(trimmed);
  }
  if (!message) return std::nullopt;
  auto line = plainLine(*message);
  if (line.empty()) return std::nullopt;
  auto kept = platform::graphemePrefixLength(line, kMaxServerErrorMessageGraphemes);
  if (kept == line.size() && kept <= kMaxServerErrorMessageBytes) return line;
  if (kept > kMaxServerErrorMessageBytes) {
    // The line is well-formed here, so stepping back over continuation bytes ends on a scalar.
    kept = kMaxServerErrorMessageBytes;
    while ((static_cast<unsigned char>(line[kept]) & 0xC0U) == 0x80U) --kept;
  }
  line.resize(kept);
  line = std::string(platform::trimWhitespace(line));
  line.append(kEllipsis);
  return line;
}

}  // namespace brivel::agent
