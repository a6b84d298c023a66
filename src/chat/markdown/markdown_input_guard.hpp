#pragma once

#include <cstddef>
#include <string_view>

namespace brivel::chat {

/// Decides whether a message is safe to hand to the markdown parser. The parser is quadratic on
/// some inputs (tens of thousands of open brackets or emphasis markers in one block, thousands of
/// table columns), and so is writing back the source of blocks nested thousands deep, which is
/// how the renderer shows what lies past its own nesting limit; such messages, and any over
/// 1 MiB, are shown as plain text instead. One linear pass over the bytes.
struct MarkdownInputGuard {
  static constexpr std::size_t kMaxMarkdownBytes = 1 << 20;
  static constexpr std::size_t kMaxDelimitersPerBlock = 10'000;
  static constexpr std::size_t kMaxPipesPerLine = 256;
  /// Quote and list markers opening one line, each a level of nesting.
  static constexpr std::size_t kMaxContainerMarkersPerLine = 256;

  [[nodiscard]] static bool isSafeToParse(std::string_view markdown);
};

}  // namespace brivel::chat
