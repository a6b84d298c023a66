#include "platform/base64.hpp"

#include <array>

namespace brivel::platform {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;
constexpr char kPadding = '=';

constexpr std::array<uint8_t, 256> makeDecodingTable() {
  std::array<uint8_t, 256> table{};
  table.fill(kInvalid);
  for (std::size_t index = 0; index < kAlphabet.size(); ++index) {
    table[static_cast<unsigned char>(kAlphabet[index])] = static_cast<uint8_t>(index);
  }
  return table;
}

constexpr auto kDecodingTable = makeDecodingTable();

std::string encode(const uint8_t* bytes, std::size_t size) {
  std::string text;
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
  if (rest == 0) return text;
  uint32_t group = uint32_t{bytes[index]} << 16;
  if (rest == 2) group |= uint32_t{bytes[index + 1]} << 8;
  text += kAlphabet[(group >> 18) & 0x3F];
  text += kAlphabet[(group >> 12) & 0x3F];
  text += rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : kPadding;
  text += kPadding;
  return text;
}

}  // namespace

std::string encodeBase64(const std::vector<uint8_t>& bytes) {
  return encode(bytes.data(), bytes.size());
}

std::string encodeBase64(std::string_view bytes) {
  return encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Strict: whole four-character groups, padding only at the very end, no whitespace, and the
// unused bits of the last group zero, so every byte sequence has exactly one accepted text.
std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == kPadding) ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == kPadding) ++padding;
  if (padding == 1 && text.size() >= 2 && text[text.size() - 2] == kPadding) return std::nullopt;

  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t index = 0; index < text.size(); index += 4) {
    const bool isLast = index + 4 == text.size();
    const std::size_t significant = isLast ? 4 - padding : 4;
    uint32_t group = 0;
    for (std::size_t offset = 0; offset < 4; ++offset) {
      uint32_t sextet = 0;
      if (offset < significant) {
        const uint8_t decoded = kDecodingTable[static_cast<unsigned char>(text[index + offset])];
        if (decoded == kInvalid) return std::nullopt;
        sextet = decoded;
      }
      group = (group << 6) | sextet;
    }
    bytes.push_back(static_cast<uint8_t>(group >> 16));
    if (significant >= 3) bytes.push_back(static_cast<uint8_t>(group >> 8));
    if (significant == 4) bytes.push_back(static_cast<uint8_t>(group));
    if (significant == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    if (significant == 3 && (group & 0xFF) != 0) return std::nullopt;
  }
  return bytes;
}

std::optional<std::vector<uint8_t>> decodeBase64Url(std::string_view text) {
  std::string standard(text);
  for (auto& character : standard) {
    if (character == '-') character = '+';
    if (character == '_') character = '/';
  }
  standard.append((4 - standard.size() % 4) % 4, kPadding);
  return decodeBase64(standard);
}

}  // namespace brivel::platform
