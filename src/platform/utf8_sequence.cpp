#include "platform/utf8_sequence.hpp"

namespace brivel::platform {
namespace {

struct SequenceShape {
  std::size_t length = 0;  // 0: the byte starts no sequence
  unsigned char secondLow = 0x80;
  unsigned char secondHigh = 0xBF;
};

// The second byte's narrower ranges exclude overlong forms, surrogates and values above
// U+10FFFF.
SequenceShape shapeOf(unsigned char lead) noexcept {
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

Utf8Sequence scanUtf8Sequence(std::string_view bytes) noexcept {
  const auto lead = static_cast<unsigned char>(bytes.front());
  if (lead < 0x80) return {1, true, false};
  const auto shape = shapeOf(lead);
  if (shape.length == 0) return {1, false, false};
  std::size_t length = 1;
  for (; length < shape.length; ++length) {
    if (length >= bytes.size()) return {length, false, true};
    const auto byte = static_cast<unsigned char>(bytes[length]);
    const auto low = length == 1 ? shape.secondLow : static_cast<unsigned char>(0x80);
    const auto high = length == 1 ? shape.secondHigh : static_cast<unsigned char>(0xBF);
    if (byte < low || byte > high) return {length, false, false};
  }
  return {length, true, false};
}

void appendUtf8(std::string& out, char32_t scalar) {
  const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };
  if (scalar < 0x80) {
    put(scalar);
  } else if (scalar < 0x800) {
    put(0xC0U | (scalar >> 6U));
    put(0x80U | (scalar & 0x3FU));
  } else if (scalar < 0x10000) {
    put(0xE0U | (scalar >> 12U));
    put(0x80U | ((scalar >> 6U) & 0x3FU));
    put(0x80U | (scalar & 0x3FU));
  } else {
    put(0xF0U | (scalar >> 18U));
    put(0x80U | ((scalar >> 12U) & 0x3FU));
    put(0x80U | ((scalar >> 6U) & 0x3FU));
    put(0x80U | (scalar & 0x3FU));
  }
}

}  // namespace brivel::platform
