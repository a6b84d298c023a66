#include "agent/ai/lossy_utf8.hpp"

#include <cstddef>

#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

struct SequenceShape {
  std::size_t length = 0;  // 0: the byte starts no sequence
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
};

// The second byte's narrower ranges exclude overlong forms, surrogates and values above
// U+10FFFF, so those are cut at the lead byte like any other ill-formed sequence.
SequenceShape shapeOf(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

}  // namespace

std::string decodeUTF8Lossy(std::string_view bytes) {
  if (platform::isValidUtf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() + kReplacementCharacter.size());
  std::size_t index = 0;
  while (index < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[index]);
    if (lead < 0x80) {
      text.push_back(static_cast<char>(lead));
      ++index;
      continue;
    }
    const auto shape = shapeOf(lead);
    std::size_t end = index + 1;
    bool isWhole = shape.length != 0;
    for (std::size_t offset = 1; isWhole && offset < shape.length; ++offset, ++end) {
      if (end >= bytes.size()) {
        isWhole = false;
        break;
      }
      const auto byte = static_cast<unsigned char>(bytes[end]);
      const auto low = offset == 1 ? shape.secondLow : static_cast<unsigned char>(0x80);
      const auto high = offset == 1 ? shape.secondHigh : static_cast<unsigned char>(0xBF);
      if (byte < low || byte > high) isWhole = false;
      if (!isWhole) break;
    }
    if (isWhole) {
      text.append(bytes.substr(index, end - index));
    } else {
      text.append(kReplacementCharacter);
    }
    index = end;
  }
  return text;
}

}  // namespace brivel::agent
