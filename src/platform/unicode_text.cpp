#include "platform/unicode_text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

#include <utf8proc.h>

#include "platform/utf8_sequence.hpp"

namespace brivel::platform {
namespace {

constexpr utf8proc_int32_t kReplacementCharacter = 0xFFFD;

// Eight bytes at a time: identifiers and most engine texts are ASCII, and this scan is the
// whole cost of deciding that they need no normalising.
std::size_t asciiPrefixLength(std::string_view text) noexcept {
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t length = 0;
  for (; length + sizeof(uint64_t) <= text.size(); length += sizeof(uint64_t)) {
    uint64_t word = 0;
    std::memcpy(&word, text.data() + length, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0x80U) == 0) {
    ++length;
  }
  return length;
}

bool isAscii(std::string_view text) noexcept { return asciiPrefixLength(text) == text.size(); }

const utf8proc_uint8_t* bytesOf(std::string_view text) noexcept {
  return reinterpret_cast<const utf8proc_uint8_t*>(text.data());
}

// Decodes the scalar at the front of `text` (which is not empty). An invalid byte decodes as
// U+FFFD with length one, so every caller makes progress through malformed input.
struct Scalar {
  utf8proc_int32_t codePoint = 0;
  std::size_t length = 0;
};

Scalar decodeFront(std::string_view text) noexcept {
  utf8proc_int32_t codePoint = -1;
  const auto length =
      utf8proc_iterate(bytesOf(text), static_cast<utf8proc_ssize_t>(text.size()), &codePoint);
  if (length <= 0 || codePoint < 0) return {kReplacementCharacter, 1};
  return {codePoint, static_cast<std::size_t>(length)};
}

bool isWhitespaceOrNewline(utf8proc_int32_t codePoint) noexcept {
  // The controls of the White_Space property; the remaining members are exactly the
  // separators (Zs, Zl, Zp).
  if ((codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0x85) return true;
  switch (utf8proc_category(codePoint)) {
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

// Calls `visit` with the byte offset of each extended grapheme cluster's first byte, in order,
// until it returns false. Runs of ASCII are walked without the property tables: inside such a
// run only CR LF stays together, and an ASCII character leaves no state behind that a later
// break decision needs beyond the character itself.
template <class Visit>
void forEachGraphemeStart(std::string_view text, Visit&& visit) {
  utf8proc_int32_t previous = -1;
  utf8proc_int32_t state = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    if (byte < 0x80U && previous >= 0 && previous < 0x80) {
      const bool isBreak = !(previous == '\r' && byte == '\n');
      if (isBreak && !visit(offset)) return;
      previous = byte;
      state = 0;
      ++offset;
      continue;
    }
    const auto scalar = decodeFront(text.substr(offset));
    if (previous < 0 || utf8proc_grapheme_break_stateful(previous, scalar.codePoint, &state)) {
      if (!visit(offset)) return;
    }
    previous = scalar.codePoint;
    offset += scalar.length;
  }
}

bool isHorizontalWhitespace(utf8proc_int32_t codePoint) noexcept {
  return codePoint == '\t' || utf8proc_category(codePoint) == UTF8PROC_CATEGORY_ZS;
}

struct FreeDeleter {
  void operator()(utf8proc_uint8_t* bytes) const noexcept { std::free(bytes); }
};

std::size_t hashBytes(std::string_view bytes) noexcept {
  return std::hash<std::string_view>{}(bytes);
}

}  // namespace

std::string toNfc(std::string_view text) {
  if (isAscii(text)) return std::string(text);
  utf8proc_uint8_t* mapped = nullptr;
  const auto length =
      utf8proc_map(bytesOf(text), static_cast<utf8proc_ssize_t>(text.size()), &mapped,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  const std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(mapped);
  if (length < 0) return std::string(text);
  return std::string(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
}

bool textEquals(std::string_view left, std::string_view right) {
  if (left == right) return true;
  const bool isLeftAscii = isAscii(left);
  const bool isRightAscii = isAscii(right);
  if (isLeftAscii && isRightAscii) return false;
  // A non-ASCII text can still be equivalent to an ASCII one: U+212A KELVIN SIGN is K.
  if (isLeftAscii) return left == toNfc(right);
  if (isRightAscii) return toNfc(left) == right;
  return toNfc(left) == toNfc(right);
}

bool textEquals(const std::optional<std::string>& left, const std::optional<std::string>& right) {
  if (!left || !right) return left.has_value() == right.has_value();
  return textEquals(std::string_view(*left), std::string_view(*right));
}

bool textEquals(const std::vector<std::string>& left, const std::vector<std::string>& right) {
  if (left.size() != right.size()) return false;
  for (std::size_t index = 0; index < left.size(); ++index) {
    if (!textEquals(std::string_view(left[index]), std::string_view(right[index]))) return false;
  }
  return true;
}

bool textEquals(const std::map<std::string, std::string>& left,
                const std::map<std::string, std::string>& right) {
  if (left.size() != right.size()) return false;
  if (left == right) return true;
  // Keys are ordered by bytes, so equivalent keys spelled differently need not line up: compare
  // the sorted normalised pairs. Two keys of one map may even be equivalent to each other.
  const auto normalisedPairs = [](const std::map<std::string, std::string>& map) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(map.size());
    for (const auto& [key, value] : map) pairs.emplace_back(toNfc(key), toNfc(value));
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  };
  return normalisedPairs(left) == normalisedPairs(right);
}

bool textEquals(const std::optional<std::map<std::string, std::string>>& left,
                const std::optional<std::map<std::string, std::string>>& right) {
  if (!left || !right) return left.has_value() == right.has_value();
  return textEquals(*left, *right);
}

std::size_t textHash(std::string_view text) {
  // The hash of the NFC bytes either way; ASCII is its own NFC form.
  if (isAscii(text)) return hashBytes(text);
  return hashBytes(toNfc(text));
}

std::size_t countGraphemes(std::string_view text) {
  std::size_t count = 0;
  forEachGraphemeStart(text, [&count](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::size_t graphemePrefixLength(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  std::size_t end = text.size();
  forEachGraphemeStart(text, [&](std::size_t offset) {
    if (seen == count) {
      end = offset;
      return false;
    }
    ++seen;
    return true;
  });
  return end;
}

bool drawsNothing(std::string_view text) {
  while (!text.empty()) {
    const auto scalar = decodeFront(text);
    text.remove_prefix(scalar.length);
    if (isWhitespaceOrNewline(scalar.codePoint)) return false;
    const auto category = utf8proc_category(scalar.codePoint);
    if (category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_CF) continue;
    if (utf8proc_get_property(scalar.codePoint)->ignorable) continue;
    return false;
  }
  return true;
}

std::size_t firstGraphemeLength(std::string_view text, std::size_t maxBytes) {
  if (text.empty()) return 0;
  const auto first = decodeFront(text).length;
  if (text.size() > maxBytes) {
    auto end = std::max(maxBytes, first);
    while (end > first && end < text.size() && isUtf8ContinuationByte(text[end])) --end;
    text = text.substr(0, end);
  }
  return graphemePrefixLength(text, 1);
}

std::string clippedLine(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes,
                        std::string_view ellipsis, std::size_t maxReadBytes) {
  auto read = std::min(text.size(), maxReadBytes);
  while (read > 0 && read < text.size() && isUtf8ContinuationByte(text[read])) --read;
  auto rest = text.substr(0, read);
  bool isCut = rest.size() < text.size();
  std::string clipped;
  std::size_t characters = 0;
  bool isSpaceDue = false;
  // Character by character, as far as the clip shows: neither a long text nor one long
  // character costs more than the clip.
  while (!rest.empty()) {
    const auto length = firstGraphemeLength(rest, std::max<std::size_t>(maxBytes, 1));
    const auto character = rest.substr(0, length);
    rest.remove_prefix(length);
    if (trimWhitespace(character).empty()) {
      isSpaceDue = !clipped.empty();
      continue;
    }
    if (drawsNothing(character)) continue;
    const auto added = character.size() + (isSpaceDue ? 1 : 0);
    if (characters == maxCharacters || clipped.size() + added > maxBytes) {
      isCut = true;
      break;
    }
    if (isSpaceDue) clipped += ' ';
    isSpaceDue = false;
    clipped += character;
    ++characters;
  }
  if (isCut && !clipped.empty()) clipped += ellipsis;
  return clipped;
}

std::size_t countScalars(std::string_view text) {
  if (isAscii(text)) return text.size();
  std::size_t count = 0;
  for (; !text.empty(); ++count) text.remove_prefix(decodeFront(text).length);
  return count;
}

std::string_view trimWhitespace(std::string_view text) {
  while (!text.empty()) {
    const auto scalar = decodeFront(text);
    if (!isWhitespaceOrNewline(scalar.codePoint)) break;
    text.remove_prefix(scalar.length);
  }
  // From the back: find the lead byte of the last scalar (at most three continuation bytes
  // before it) and accept it only if it decodes to exactly the bytes up to the end.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    const auto isContinuation = [&](std::size_t index) {
      return (static_cast<unsigned char>(text[index]) & 0xC0U) == 0x80U;
    };
    while (start > 0 && text.size() - start < 4 && isContinuation(start)) --start;
    const auto scalar = decodeFront(text.substr(start));
    if (start + scalar.length != text.size() || !isWhitespaceOrNewline(scalar.codePoint)) break;
    text.remove_suffix(scalar.length);
  }
  return text;
}

std::size_t findWhitespace(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto scalar = decodeFront(text.substr(offset));
    if (isWhitespaceOrNewline(scalar.codePoint)) return offset;
    offset += scalar.length;
  }
  return std::string_view::npos;
}

std::string collapseWhitespace(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  bool isInGap = false;
  while (!text.empty()) {
    const auto scalar = decodeFront(text);
    if (isWhitespaceOrNewline(scalar.codePoint)) {
      isInGap = true;
    } else {
      if (isInGap && !result.empty()) result += ' ';
      isInGap = false;
      result.append(text.substr(0, scalar.length));
    }
    text.remove_prefix(scalar.length);
  }
  return result;
}

std::string_view trimHorizontalWhitespace(std::string_view text) {
  while (!text.empty()) {
    const auto scalar = decodeFront(text);
    if (!isHorizontalWhitespace(scalar.codePoint)) break;
    text.remove_prefix(scalar.length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
      --start;
    }
    const auto scalar = decodeFront(text.substr(start));
    if (start + scalar.length != text.size() || !isHorizontalWhitespace(scalar.codePoint)) break;
    text.remove_suffix(scalar.length);
  }
  return text;
}

bool isValidUtf8(std::string_view text) {
  // Streamed replies are mostly ASCII with a few other characters: skip ASCII a word at a
  // time and check only the sequences between.
  while (!text.empty()) {
    const auto asciiRun = asciiPrefixLength(text);
    text.remove_prefix(asciiRun);
    if (text.empty()) break;
    const auto sequence = scanUtf8Sequence(text);
    if (!sequence.isWellFormed) return false;
    text.remove_prefix(sequence.length);
  }
  return true;
}

std::optional<std::string> replacingIllFormedUtf8(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  std::size_t position = 0;
  while (position < text.size()) {
    position += asciiPrefixLength(text.substr(position));
    if (position >= text.size()) break;
    const auto sequence = scanUtf8Sequence(text.substr(position));
    if (!sequence.isWellFormed) {
      if (!out) out.emplace().reserve(text.size() + kUtf8ReplacementCharacter.size());
      out->append(text.substr(copied, position - copied));
      out->append(kUtf8ReplacementCharacter);
      copied = position + sequence.length;
    }
    position += sequence.length;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace brivel::platform
