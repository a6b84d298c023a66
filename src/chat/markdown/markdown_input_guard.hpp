#pragma once

#include <cstddef>
#include <string_view>

namespace brivel::chat {

/// Decides whether a message is safe to hand to the markdown parser. The parser is quadratic on
/// some inputs (tens of thousands of open brackets or emphasis markers in one block, thousands of
/// table columns); such messages, and any over 1 MiB, are shown as plain text instead. One
/// linear pass over the bytes.
struct MarkdownInputGuard {
  static constexpr std::size_t kMaxMarkdownBytes = 1 << 20;
  static constexpr std::size_t kMaxDelimitersPerBlock = 10'000;
  static constexpr std::size_t kMaxPipesPerLine = 256;

  [[nodiscard]] static bool isSafeToParse(std::string_view markdown);
};

}  // namespace brivel::chat
