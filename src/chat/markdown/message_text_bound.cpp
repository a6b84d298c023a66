#include "chat/markdown/message_text_bound.hpp"

#include <algorithm>
#include <cstdio>

#include "chat/markdown/markdown_input_guard.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::chat {
namespace {

// The UTF-16 units a well-formed UTF-8 character takes: two for a scalar of four bytes. An
// ill-formed byte counts one, as the replacement character it is shown as.
std::size_t utf16Units(std::string_view character) {
  std::size_t units = 0;
  for (const char byte : character) {
    const auto value = static_cast<unsigned char>(byte);
    if ((value & 0xC0) != 0x80) units += value >= 0xF0 ? 2 : 1;
  }
  return units;
}

// 69999 as "69,999".
std::string grouped(std::size_t value) {
  const auto digits = std::to_string(value);
  std::string result;
  for (std::size_t at = 0; at < digits.size(); ++at) {
    if (at > 0 && (digits.size() - at) % 3 == 0) result += ',';
    result += digits[at];
  }
  return result;
}

}  // namespace

std::size_t MessageTextBound::shownBytes(std::string_view text) {
  std::size_t at = 0;
  std::size_t units = 0;
  std::size_t lines = 0;
  while (at < text.size()) {
    if (units >= kMaxShownUnits) return at;
    const auto rest = text.substr(at);
    // A longer character is read in pieces, each counted, so that it cannot stretch the read.
    const auto length = platform::firstGraphemeLength(rest, kMaxBytesPerCharacter);
    if ((rest.front() == '\n' || rest.front() == '\r') && ++lines > kMaxShownLines) return at;
    units += utf16Units(rest.substr(0, length));
    at += length;
  }
  return at;
}

bool MessageTextBound::applies(bool isPrompt, std::size_t bytes) {
  return isPrompt || bytes > MarkdownInputGuard::kMaxMarkdownBytes;
}

std::string MessageTextBound::note(std::string_view rest, bool isPrompt) {
  const std::string ending = isPrompt ? ", sent in full]" : ", in Copy Message]";
  const auto bytes = static_cast<double>(rest.size());
  char size[32];
  if (bytes >= 1024 * 1024) {
    std::snprintf(size, sizeof size, "%.1f MB", bytes / (1024 * 1024));
  } else {
    std::snprintf(size, sizeof size, "%.1f KB", bytes / 1024);
  }
  auto breaks = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n'));
  if (breaks == 0) breaks = static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\r'));
  if (breaks == 0) return "[\u2026 " + std::string(size) + " more" + ending;
  const auto* lines = breaks == 1 ? " more line, " : " more lines, ";
  return "[\u2026 " + grouped(breaks) + lines + size + ending;
}

}  // namespace brivel::chat
