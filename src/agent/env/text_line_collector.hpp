#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/env/counted_file_prefix.hpp"
#include "agent/env/text_file_lines.hpp"
#include "agent/env/text_line_window.hpp"

namespace brivel::agent {

/// Picks a window of lines out of a file's bytes fed to it in pieces, holding no more than the
/// window: lines before the window and after it are only counted. Shared by the execution
/// environments so that every one splits, limits and counts lines alike. Used by one thread.
class TextLineCollector {
 public:
  explicit TextLineCollector(const TextLineWindow& window);

  /// Takes the file's leading stretch, counted elsewhere, in place of its bytes: the next
  /// append() gives the bytes that follow it. Call before any append(), with a stretch that
  /// ends before the window's first line (an empty one always does); throws
  /// std::invalid_argument otherwise.
  void skipCountedPrefix(const CountedFilePrefix& prefix);

  /// Takes the next bytes of the file. False once no more are needed: the window is complete
  /// and the counting allowance past it is used up.
  [[nodiscard]] bool append(std::string_view bytes);
  /// The window and the line count; call once, at the end of the file or after append() gave
  /// false.
  [[nodiscard]] TextFileLines finish();

 private:
  enum class Phase { beforeWindow, inWindow, afterWindow, done };

  void enterWindow();
  std::string_view skipToWindow(std::string_view bytes);
  std::string_view collectWindow(std::string_view bytes);
  std::string_view countAfterWindow(std::string_view bytes);
  void keepLine(std::string bytes);

  TextLineWindow window_;
  Phase phase_ = Phase::beforeWindow;
  // The number of the line the next byte belongs to.
  int64_t lineNumber_ = 1;
  bool isLineStarted_ = false;
  bool hasAnyByte_ = false;
  std::string pendingLine_;
  int64_t keptBytes_ = 0;
  int64_t countedAfter_ = 0;
  // Bytes before the window taken so far, counted elsewhere or here.
  int64_t skippedBefore_ = 0;
  TextFileLines result_;
};

}  // namespace brivel::agent
