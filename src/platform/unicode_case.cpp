/*
 * Upper-cases UTF-8 text and compares texts without regard to ASCII case. The upper-casing decodes
 * one code point at a time and tries three sources in turn: a table of one-to-several mappings, a
 * rule for Greek letters with iota subscript, then utf8proc's single-character mapping. The first
 * that applies appends its result to the output, and bytes that do not decode bypass all three.
 * The comparison shares nothing with this: it works on bytes and needs no Unicode data.
 */
#include "platform/unicode_case.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/utf8_sequence.hpp"

namespace brivel::platform {
namespace {

// The upper-case mappings that turn one character into several, which utf8proc's per-character
// mapping cannot give: the unconditional entries of the Unicode special casing data (those
// that depend on language or context are left out on purpose).
struct SpecialUppercase {
  char32_t character;
  std::array<char32_t, 3> replacement;  // unused places are 0
};

// Searched from front to back, so the order of entries carries no meaning. U+FB03 fills all three
// places and yields F, F, I; shorter entries leave the rest zero. No entry lies in U+1F80..U+1FAF,
// which the function below covers.
constexpr SpecialUppercase kSpecialUppercase[] = {
    {0x00DF, {0x0053, 0x0053}},         {0x0149, {0x02BC, 0x004E}},
    {0x01F0, {0x004A, 0x030C}},         {0x0390, {0x0399, 0x0308, 0x0301}},
    {0x03B0, {0x03A5, 0x0308, 0x0301}}, {0x0587, {0x0535, 0x0552}},
    {0x1E96, {0x0048, 0x0331}},         {0x1E97, {0x0054, 0x0308}},
    {0x1E98, {0x0057, 0x030A}},         {0x1E99, {0x0059, 0x030A}},
    {0x1E9A, {0x0041, 0x02BE}},         {0x1F50, {0x03A5, 0x0313}},
    {0x1F52, {0x03A5, 0x0313, 0x0300}}, {0x1F54, {0x03A5, 0x0313, 0x0301}},
    {0x1F56, {0x03A5, 0x0313, 0x0342}}, {0x1FB2, {0x1FBA, 0x0399}},
    {0x1FB3, {0x0391, 0x0399}},         {0x1FB4, {0x0386, 0x0399}},
    {0x1FB6, {0x0391, 0x0342}},         {0x1FB7, {0x0391, 0x0342, 0x0399}},
    {0x1FBC, {0x0391, 0x0399}},         {0x1FC2, {0x1FCA, 0x0399}},
    {0x1FC3, {0x0397, 0x0399}},         {0x1FC4, {0x0389, 0x0399}},
    {0x1FC6, {0x0397, 0x0342}},         {0x1FC7, {0x0397, 0x0342, 0x0399}},
    {0x1FCC, {0x0397, 0x0399}},         {0x1FD2, {0x0399, 0x0308, 0x0300}},
    {0x1FD3, {0x0399, 0x0308, 0x0301}}, {0x1FD6, {0x0399, 0x0342}},
    {0x1FD7, {0x0399, 0x0308, 0x0342}}, {0x1FE2, {0x03A5, 0x0308, 0x0300}},
    {0x1FE3, {0x03A5, 0x0308, 0x0301}}, {0x1FE4, {0x03A1, 0x0313}},
    {0x1FE6, {0x03A5, 0x0342}},         {0x1FE7, {0x03A5, 0x0308, 0x0342}},
    {0x1FF2, {0x1FFA, 0x0399}},         {0x1FF3, {0x03A9, 0x0399}},
    {0x1FF4, {0x038F, 0x0399}},         {0x1FF6, {0x03A9, 0x0342}},
    {0x1FF7, {0x03A9, 0x0342, 0x0399}}, {0x1FFC, {0x03A9, 0x0399}},
    {0xFB00, {0x0046, 0x0046}},         {0xFB01, {0x0046, 0x0049}},
    {0xFB02, {0x0046, 0x004C}},         {0xFB03, {0x0046, 0x0046, 0x0049}},
    {0xFB04, {0x0046, 0x0046, 0x004C}}, {0xFB05, {0x0053, 0x0054}},
    {0xFB06, {0x0053, 0x0054}},         {0xFB13, {0x0544, 0x0546}},
    {0xFB14, {0x0544, 0x0535}},         {0xFB15, {0x0544, 0x053B}},
    {0xFB16, {0x054E, 0x0546}},         {0xFB17, {0x0544, 0x053D}},
};

// Greek letters with a iota subscript (U+1F80..U+1FAF) upper-case to the capital letter with
// its breathing and accent followed by a capital iota; the two halves of each block of
// sixteen (small and title-case forms) map alike.
bool appendGreekWithIotaSubscript(std::string& out, char32_t character) {
  // This check also bounds the index below: the largest offset, 0x2F, divided by 16 gives 2, the
  // last base.
  if (character < 0x1F80 || character > 0x1FAF) return false;
  constexpr std::array<char32_t, 3> kCapitalBases = {0x1F08, 0x1F28, 0x1F68};
  const auto offset = character - 0x1F80;
  // U+1F95 has offset 21: 21 / 16 picks base 0x1F28 and 21 % 8 adds 5, giving U+1F2D. Its
  // title-case partner U+1F9D has offset 29 and lands on the same letter.
  appendUtf8(out, kCapitalBases[offset / 16] + offset % 8);
  appendUtf8(out, 0x0399);
  return true;
}

}  // namespace

std::string toUppercase(std::string_view text) {
  std::string out;
  // Only a starting size, as the result can outgrow the input: U+0390 takes two bytes and its
  // three replacements take six.
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  std::size_t position = 0;
  while (position < text.size()) {
    utf8proc_int32_t codePoint = -1;
    const auto length = utf8proc_iterate(
        bytes + position, static_cast<utf8proc_ssize_t>(text.size() - position), &codePoint);
    // Just one byte is copied before decoding resumes at the next, so a valid character right
    // after a broken sequence is still upper-cased, and the loop always advances.
    if (length <= 0) {
      out.push_back(text[position]);
      ++position;
      continue;
    }
    position += static_cast<std::size_t>(length);
    const auto character = static_cast<char32_t>(codePoint);
    // Looked up before the per-character mapping, which returns a single code point and would lose
    // the others.
    const auto* special = std::find_if(
        std::begin(kSpecialUppercase), std::end(kSpecialUppercase),
        [character](const SpecialUppercase& entry) { return entry.character == character; });
    if (special != std::end(kSpecialUppercase)) {
      for (const auto replacement : special->replacement) {
        if (replacement != 0) appendUtf8(out, replacement);
      }
      continue;
    }
    if (appendGreekWithIotaSubscript(out, character)) continue;
    // utf8proc_toupper returns its argument when there is no upper-case form, so digits,
    // punctuation and capitals pass through.
    appendUtf8(out, static_cast<char32_t>(utf8proc_toupper(codePoint)));
  }
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view left, std::string_view right) noexcept {
  // 'A' is 65 and 'a' is 97, hence 32. Bytes outside A to Z, including those of multi-byte
  // characters, must match exactly, so "É" and "é" differ.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::ranges::equal(left, right, [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace brivel::platform
