#include "agent/env/text_line_collector.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "agent/ai/lossy_utf8.hpp"
#include "agent/env/line_feed_count.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::agent {
namespace {

int64_t sizeOf(std::string_view bytes) { return static_cast<int64_t>(bytes.size()); }

}  // namespace

TextLineCollector::TextLineCollector(const TextLineWindow& window) : window_(window) {
  window_.firstLine = std::max<int64_t>(window_.firstLine, 1);
  window_.maxBytes = std::max<int64_t>(window_.maxBytes, 0);
  window_.maxBytesCountedAfter = std::max<int64_t>(window_.maxBytesCountedAfter, 0);
  window_.maxBytesBefore = std::max<int64_t>(window_.maxBytesBefore, 0);
  if (window_.firstLine == 1) enterWindow();
}

void TextLineCollector::skipCountedPrefix(const CountedFilePrefix& prefix) {
  if (prefix.byteCount == 0) return;
  if (hasAnyByte_ || phase_ != Phase::beforeWindow ||
      lineNumber_ + prefix.lineFeedCount >= window_.firstLine ||
      prefix.byteCount > window_.maxBytesBefore) {
    throw std::invalid_argument("the counted stretch does not end before the window");
  }
  hasAnyByte_ = true;
  skippedBefore_ = prefix.byteCount;
  lineNumber_ += prefix.lineFeedCount;
  isLineStarted_ = !prefix.endsInLineFeed;
}

bool TextLineCollector::append(std::string_view bytes) {
  if (!bytes.empty()) hasAnyByte_ = true;
  while (!bytes.empty()) {
    switch (phase_) {
      case Phase::beforeWindow:
        bytes = skipToWindow(bytes);
        break;
      case Phase::inWindow:
        bytes = collectWindow(bytes);
        break;
      case Phase::afterWindow:
        bytes = countAfterWindow(bytes);
        break;
      case Phase::done:
        return false;
    }
  }
  return phase_ != Phase::done;
}

TextFileLines TextLineCollector::finish() {
  if (phase_ == Phase::done) {
    // Bytes were left unread, so the line being scanned exists: a lower bound, not the count.
    result_.isCountComplete = false;
    result_.lineCount = lineNumber_;
    return std::move(result_);
  }
  // The piece after the last line feed is a line when it has bytes, or when the file is empty
  // (an empty text is one empty line).
  const bool isLastPieceALine = isLineStarted_ || !hasAnyByte_;
  if (phase_ == Phase::inWindow && isLastPieceALine) keepLine(std::exchange(pendingLine_, {}));
  result_.lineCount = lineNumber_ - 1 + (isLastPieceALine ? 1 : 0);
  return std::move(result_);
}

void TextLineCollector::enterWindow() {
  phase_ = window_.maxLines > 0 ? Phase::inWindow : Phase::afterWindow;
}

std::string_view TextLineCollector::skipToWindow(std::string_view bytes) {
  // Only the bytes within the allowance may hold the line feed the window starts after.
  const auto allowed = std::min(bytes.size(), static_cast<std::size_t>(std::max<int64_t>(
                                                  window_.maxBytesBefore - skippedBefore_, 0)));
  auto scanned = bytes.substr(0, allowed);
  // Whole pieces that end before the window's first line are only counted.
  if (const auto lineFeeds = countLineFeeds(scanned);
      lineNumber_ + lineFeeds < window_.firstLine) {
    lineNumber_ += lineFeeds;
    if (!scanned.empty()) isLineStarted_ = scanned.back() != '\n';
    skippedBefore_ += sizeOf(scanned);
    if (scanned.size() < bytes.size()) {
      result_.isWindowBeyondReach = true;
      phase_ = Phase::done;
      return bytes.substr(scanned.size());
    }
    return {};
  }
  while (true) {
    const auto* lineFeed =
        static_cast<const char*>(std::memchr(scanned.data(), '\n', scanned.size()));
    const auto taken = static_cast<std::size_t>(lineFeed - scanned.data()) + 1;
    scanned.remove_prefix(taken);
    bytes.remove_prefix(taken);
    skippedBefore_ += static_cast<int64_t>(taken);
    ++lineNumber_;
    isLineStarted_ = false;
    if (lineNumber_ == window_.firstLine) {
      enterWindow();
      return bytes;
    }
  }
}

std::string_view TextLineCollector::collectWindow(std::string_view bytes) {
  const auto* lineFeed = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
  const auto partLength =
      lineFeed == nullptr ? bytes.size() : static_cast<std::size_t>(lineFeed - bytes.data());
  const auto part = bytes.substr(0, partLength);
  if (!part.empty()) isLineStarted_ = true;

  const int64_t room = window_.maxBytes - keptBytes_ - sizeOf(pendingLine_);
  if (sizeOf(part) > room) {
    if (result_.lines.empty()) {
      // A line longer than the whole allowance: its beginning is kept so the window shows
      // something. part[room] is the first byte left out; when it continues a character, the
      // bytes of that character already taken go too.
      auto line = std::exchange(pendingLine_, {});
      line.append(part.substr(0, static_cast<std::size_t>(room)));
      if (platform::isUtf8ContinuationByte(part[static_cast<std::size_t>(room)])) {
        while (!line.empty() && platform::isUtf8ContinuationByte(line.back())) line.pop_back();
        if (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0xC0) {
          line.pop_back();
        }
      }
      keepLine(std::move(line));
      result_.isLastLineCut = true;
    }
    // The window ends before this line; the rest of it is only counted.
    pendingLine_ = std::string();
    phase_ = Phase::afterWindow;
    return bytes.substr(partLength);
  }

  pendingLine_.append(part);
  if (lineFeed == nullptr) return {};
  keepLine(std::exchange(pendingLine_, {}));
  ++lineNumber_;
  isLineStarted_ = false;
  if (static_cast<int64_t>(result_.lines.size()) >= window_.maxLines) phase_ = Phase::afterWindow;
  return bytes.substr(partLength + 1);
}

std::string_view TextLineCollector::countAfterWindow(std::string_view bytes) {
  const int64_t allowance = window_.maxBytesCountedAfter - countedAfter_;
  const bool isStopping = sizeOf(bytes) > allowance;
  const auto scanned = isStopping ? bytes.substr(0, static_cast<std::size_t>(allowance)) : bytes;
  countedAfter_ += sizeOf(scanned);
  lineNumber_ += countLineFeeds(scanned);
  if (!scanned.empty()) isLineStarted_ = scanned.back() != '\n';
  if (!isStopping) return {};
  phase_ = Phase::done;
  return bytes.substr(scanned.size());
}

void TextLineCollector::keepLine(std::string bytes) {
  keptBytes_ += sizeOf(bytes);
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  result_.lines.push_back(decodeUTF8Lossy(bytes));
}

}  // namespace brivel::agent
