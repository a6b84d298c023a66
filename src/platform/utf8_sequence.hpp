#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brivel::platform {

/// The UTF-8 sequence at the start of some bytes: how long it is and whether it is well
/// formed. An ill-formed sequence covers its maximal subpart (the lead byte and the
/// continuation bytes that could still have belonged to it), so a reader that replaces each
/// one with U+FFFD follows the Unicode recommendation.
struct Utf8Sequence {
  std::size_t length = 0;
  bool isWellFormed = false;
  /// The bytes end inside the sequence and those present are a valid prefix: a reader of a
  /// stream waits for more bytes before calling it ill formed.
  bool isTruncated = false;
};

/// The sequence that `bytes` starts with; `bytes` must not be empty. Overlong forms,
/// surrogates and values above U+10FFFF are ill formed at their lead byte's first
/// impossible continuation.
[[nodiscard]] Utf8Sequence scanUtf8Sequence(std::string_view bytes) noexcept;

/// Whether `byte` continues a UTF-8 sequence rather than starting one.
[[nodiscard]] constexpr bool isUtf8ContinuationByte(char byte) noexcept {
  return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

/// Appends `scalar`, a Unicode scalar value (no surrogate, at most U+10FFFF), in UTF-8.
void appendUtf8(std::string& out, char32_t scalar);

/// U+FFFD, which stands in for ill-formed bytes, in UTF-8.
inline constexpr std::string_view kUtf8ReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace brivel::platform
