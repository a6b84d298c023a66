/*
 * Turns bytes into padded base64 text and back, keeping no state between calls. Both encoders
 * share one byte loop. The strict decoder and the two size functions share one validating walk and
 * differ only in what they do with each group it emits, so decoding and measuring accept the same
 * plain texts. The prefix reader has a looser loop of its own, because it keeps what it decoded
 * before a refused character, and the URL form is rewritten to the standard alphabet and padded
 * before the strict decoder sees it.
 */
#include "platform/base64.hpp"

#include <algorithm>
#include <array>

namespace brivel::platform {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Outside the sextet range 0 to 63, so no real character can decode to it.
constexpr uint8_t kInvalid = 0xFF;
constexpr char kPadding = '=';

constexpr std::array<uint8_t, 256> makeDecodingTable() {
  std::array<uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t index = 0; index < kAlphabet.size(); ++index) {
    // The cast matters where char is signed: a byte above 0x7F would otherwise become a negative
    // index.
    table[static_cast<unsigned char>(kAlphabet[index])] = static_cast<uint8_t>(index);
  }
  return table;
}

constexpr auto kDecodingTable = makeDecodingTable();

std::string encode(const uint8_t* bytes, std::size_t size) {
  std::string text;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((size + 2) / 3 * 4);
  std::size_t index = 0;
  for (; index + 3 <= size; index += 3) {
    const uint32_t group = (uint32_t{bytes[index]} << 16) | (uint32_t{bytes[index + 1]} << 8) |
                           uint32_t{bytes[index + 2]};
    text += kAlphabet[(group >> 18) & 0x3F];
    text += kAlphabet[(group >> 12) & 0x3F];
    text += kAlphabet[(group >> 6) & 0x3F];
    text += kAlphabet[group & 0x3F];
  }
  const std::size_t rest = size - index;
  // Also the way out for empty input, before any byte is read.
  if (rest == 0) return text;
  uint32_t group = uint32_t{bytes[index]} << 16;
  if (rest == 2) group |= uint32_t{bytes[index + 1]} << 8;
  // One leftover byte gives two characters and two paddings: 0x4D becomes group 0x4D0000, sextets
  // 19 and 16, hence "TQ==".
  text += kAlphabet[(group >> 18) & 0x3F];
  text += kAlphabet[(group >> 12) & 0x3F];
  text += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : kPadding;
  text += kPadding;
  return text;
}

// Strict: whole four-character groups, padding only at the very end, no whitespace, and the
// unused bits of the last group zero, so every byte sequence has exactly one accepted text.
// With `solidus` set to `escapable`, "\/" stands for "/" as a JSON string may write it. Hands
// each group's bytes to `emit(group, count)`; false when the text is refused.
enum class Solidus { plain, escapable };

template <class Emit>
bool walkBase64(std::string_view text, Solidus solidus, Emit&& emit) {
  auto length = text.size();
  if (solidus == Solidus::escapable) {
    // Counts characters as they read once unescaped: "ab\/d" has 5 but counts as 4.
    length -= static_cast<std::size_t>(std::count(text.begin(), text.end(), '\\'));
  }
  if (length % 4 != 0) return false;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == kPadding) ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == kPadding) ++padding;
  // The one "=" found stands before another character, as in "QU=B".
  if (padding == 1 && text.size() >= 2 && text[text.size() - 2] == kPadding) return false;
  std::size_t position = 0;
  const auto next = [&] {
    const char character = text[position++];
    if (character != '\\' || solidus == Solidus::plain) return character;
    if (position == text.size() || text[position] != '/') return character;  // refused below
    ++position;
    return '/';
  };
  for (std::size_t index = 0; index < length; index += 4) {
    const bool isLast = index + 4 == length;
    // Padding shortens only the last group; earlier ones need four alphabet characters, so a "="
    // there is refused.
    const std::size_t significant = isLast ? 4 - padding : 4;
    uint32_t group = 0;
    for (std::size_t offset = 0; offset < 4; ++offset) {
      if (position == text.size()) return false;
      const char character = next();
      uint32_t sextet = 0;
      if (offset < significant) {
        const uint8_t decoded = kDecodingTable[static_cast<unsigned char>(character)];
        if (decoded == kInvalid) return false;
        sextet = decoded;
      }
      group = (group << 6) | sextet;
    }
    // Two sextets hold 12 bits but only 8 are data. "TR==" gives 0x4D1000, whose leftover bits are
    // not zero, so it is refused where "TQ==" passes.
    if (significant == 2 && (group & 0xFFFF) != 0) return false;
    if (significant == 3 && (group & 0xFF) != 0) return false;
    emit(group, significant - 1);
  }
  // A backslash that escapes nothing was counted out of the length but read as itself.
  return position == text.size();
}

}  // namespace

std::string encodeBase64(const std::vector<uint8_t>& bytes) {
  return encode(bytes.data(), bytes.size());
}

std::string encodeBase64(std::string_view bytes) {
  return encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  const bool isValid = walkBase64(text, Solidus::plain, [&](uint32_t group, std::size_t count) {
    bytes.push_back(static_cast<uint8_t>(group >> 16));
    if (count >= 2) bytes.push_back(static_cast<uint8_t>(group >> 8));
    if (count == 3) bytes.push_back(static_cast<uint8_t>(group));
  });
  // Groups before a refused one have already been appended, so the partial result is dropped here.
  if (!isValid) return std::nullopt;
  return bytes;
}

std::optional<std::size_t> decodedBase64Size(std::string_view text) {
  std::size_t size = 0;
  const auto add = [&](uint32_t, std::size_t count) { size += count; };
  if (!walkBase64(text, Solidus::plain, add)) return std::nullopt;
  return size;
}

std::optional<std::size_t> decodedJsonBase64Size(std::string_view text) {
  std::size_t size = 0;
  const auto add = [&](uint32_t, std::size_t count) { size += count; };
  if (!walkBase64(text, Solidus::escapable, add)) return std::nullopt;
  return size;
}

std::size_t decodeJsonBase64Prefix(std::string_view text, std::span<uint8_t> out) {
  constexpr std::size_t kGroupBytes = 3;
  std::size_t written = 0;
  std::size_t position = 0;
  // Room for a full group is required even if the last one is shorter: an `out` of 10 bytes
  // receives at most 9.
  while (out.size() - written >= kGroupBytes) {
    uint32_t group = 0;
    for (std::size_t offset = 0; offset < 4; ++offset) {
      if (text.substr(position).starts_with("\\/")) ++position;
      // A group cut short by the end of the text writes nothing.
      if (position == text.size()) return written;
      const char character = text[position++];
      const uint8_t decoded = kDecodingTable[static_cast<unsigned char>(character)];
      if (decoded == kInvalid) {
        // Padding ends the text: the group's whole bytes still count.
        if (character != kPadding || offset < 2) return written;
        // Moves the sextets to where a full group has them: after "TQ", 0x4D0 shifted by 12 is
        // 0x4D0000, and one byte, 0x4D, is written.
        group <<= 6 * (4 - offset);
        for (std::size_t index = 0; index + 1 < offset; ++index) {
          out[written++] = static_cast<uint8_t>(group >> (16 - 8 * index));
        }
        return written;
      }
      group = (group << 6) | decoded;
    }
    for (std::size_t index = 0; index < kGroupBytes; ++index) {
      out[written++] = static_cast<uint8_t>(group >> (16 - 8 * index));
    }
  }
  return written;
}

std::optional<std::vector<uint8_t>> decodeBase64Url(std::string_view text) {
  std::string standard(text);
  for (auto& character : standard) {
    if (character == '-') character = '+';
    if (character == '_') character = '/';
  }
  // The outer remainder keeps a whole length unpadded; 6 characters get two paddings, while 5 get
  // three, which the strict decoder refuses.
  standard.append((4 - standard.size() % 4) % 4, kPadding);
  return decodeBase64(standard);
}

}  // namespace brivel::platform
