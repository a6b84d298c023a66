/*
 * Collects a command's output on two channels, keeping the end of each in memory and, once
 * isTruncated() turns true, a file with both channels interleaved in order of arrival. append()
 * first records chunks in a journal, which becomes the start of that file; later chunks pass
 * through a write buffer. Flushing sends the first bytes straight to the file and the rest to a
 * ring in memory that holds only the newest. finish() trims the texts, writes out the ring and
 * gives the file's path, or nothing if there is no complete file.
 */
#include "agent/env/output_capture.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agent/env/line_feed_count.hpp"
#include "agent/env/private_temp_directory.hpp"
#include "platform/file/descriptor_io.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kFullOutputPrefix = "command-output";
constexpr std::string_view kFullOutputSuffix = ".txt";
constexpr std::size_t kFileWriteBytes = 64 * 1024;

// The length of the longest prefix of `bytes` of at most `limit` bytes that ends at a
// character boundary.
std::size_t characterPrefixLength(std::string_view bytes, std::size_t limit) {
  // Past this check bytes[limit] is in range; it is the first byte left out, so a continuation
  // byte there means the cut would split a character.
  if (limit >= bytes.size()) return bytes.size();
  while (limit > 0 && platform::isUtf8ContinuationByte(bytes[limit])) --limit;
  return limit;
}

}  // namespace

// An odd byte goes to the head: a maximum of 101 gives a head of 51 and a tail of 50.
OutputCapture::OutputCapture(const PrivateTempDirectory& directory, std::size_t maxRetainedBytes,
                             std::size_t maxFullOutputBytes)
    : directory_(directory),
      maxRetainedBytes_(maxRetainedBytes),
      fullOutputHeadRoom_(maxFullOutputBytes - maxFullOutputBytes / 2),
      fullOutputTailCapacity_(maxFullOutputBytes / 2) {}

OutputCapture::~OutputCapture() {
  // A descriptor still open here means finish() has not closed it, so nobody was given the path.
  if (fullOutput_.isOpen() && fullOutputPath_) ::unlink(fullOutputPath_->c_str());
}

void OutputCapture::append(Channel channel, std::string_view chunk) {
  if (chunk.empty()) return;
  // Read before the total grows, so that the chunk crossing the bound is still journaled and
  // reaches the file through startFullOutput(), not a second time through the queue.
  const bool wasWithinBound = !isTruncated();
  totalBytes_ += chunk.size();
  auto& target = text(channel);
  target.append(chunk);
  if (wasWithinBound) journal_.append(chunk);
  if (!isTruncated()) return;

  if (wasWithinBound) {
    startFullOutput();
  } else {
    queueFullOutput(chunk);
  }
  // Cutting only when the text has doubled keeps the cost per chunk constant.
  if (target.size() > 2 * maxRetainedBytes_) keepTail(target);
}

std::optional<std::string> OutputCapture::finish() {
  keepTail(primary_);
  keepTail(secondary_);
  // The buffer must be flushed first, since its bytes may still belong to the head or push older
  // ones out of the ring.
  flushFullOutput();
  finishFullOutputTail();
  // Closing can report a write that failed late; an earlier error is kept in preference.
  if (fullOutput_.isOpen() && ::close(fullOutput_.release()) != 0 && !fullOutputError_) {
    fullOutputError_ = std::strerror(errno);
  }
  if (fullOutputError_ && fullOutputPath_) {
    ::unlink(fullOutputPath_->c_str());
    fullOutputPath_.reset();
  }
  return fullOutputPath_;
}

void OutputCapture::startFullOutput() {
  auto journal = std::exchange(journal_, {});
  try {
    auto file = directory_.createFile(kFullOutputPrefix, kFullOutputSuffix);
    fullOutputPath_ = std::move(file.path);
    fullOutput_ = std::move(file.descriptor);
  } catch (const std::exception& error) {
    fullOutputError_ = error.what();
    return;
  }
  fileBuffer_ = std::move(journal);
  flushFullOutput();
}

void OutputCapture::queueFullOutput(std::string_view bytes) {
  if (!fullOutput_.isOpen()) return;
  fileBuffer_.append(bytes);
  if (fileBuffer_.size() >= kFileWriteBytes) flushFullOutput();
}

void OutputCapture::flushFullOutput() {
  if (fullOutput_.isOpen() && !fileBuffer_.empty()) {
    std::string_view bytes = fileBuffer_;
    if (fullOutputHeadRoom_ > 0) {
      const auto headLength = characterPrefixLength(bytes, fullOutputHeadRoom_);
      writeFullOutput(bytes.substr(0, headLength));
      // A character that would straddle the head's end starts the tail instead.
      fullOutputHeadRoom_ = headLength < bytes.size() ? 0 : fullOutputHeadRoom_ - headLength;
      bytes.remove_prefix(headLength);
    }
    // Counted before the trim below, so bytes that never enter the ring still show up as left out.
    fullOutputTailTotal_ += bytes.size();
    if (!bytes.empty() && fullOutputTailCapacity_ > 0) {
      if (fullOutputTail_.size() != fullOutputTailCapacity_) {
        fullOutputTail_.assign(fullOutputTailCapacity_, '\0');
      }
      if (bytes.size() > fullOutputTailCapacity_) {
        bytes.remove_prefix(bytes.size() - fullOutputTailCapacity_);
      }
      while (!bytes.empty()) {
        // With a capacity of 8 and the next position 6, five bytes go in as two at 6 and three at
        // 0, leaving the position at 3.
        const auto room = std::min(bytes.size(), fullOutputTailCapacity_ - fullOutputTailNext_);
        fullOutputTail_.replace(fullOutputTailNext_, room, bytes.substr(0, room));
        fullOutputTailNext_ = (fullOutputTailNext_ + room) % fullOutputTailCapacity_;
        bytes.remove_prefix(room);
      }
    }
  }
  fileBuffer_.clear();
}

void OutputCapture::writeFullOutput(std::string_view bytes) {
  if (!fullOutput_.isOpen() || bytes.empty()) return;
  try {
    platform::writeAll(fullOutput_.get(), bytes);
  } catch (const std::system_error& error) {
    // A full disk must not stop the command: the file is dropped and the reason kept.
    fullOutputError_ = std::strerror(error.code().value());
    fullOutput_.reset();
  }
}

void OutputCapture::finishFullOutputTail() {
  if (fullOutputTailTotal_ == 0) return;
  // The ring's bytes in order, from the oldest (at the next write position once the ring has
  // gone round) to the newest; the first kept character starts at a boundary.
  std::string_view ring = fullOutputTail_;
  std::string_view older = fullOutputTailTotal_ >= fullOutputTailCapacity_
                               ? ring.substr(fullOutputTailNext_)
                               : std::string_view();
  std::string_view newer = ring.substr(0, fullOutputTailNext_);
  while (!older.empty() && platform::isUtf8ContinuationByte(older.front())) older.remove_prefix(1);
  if (older.empty()) {
    while (!newer.empty() && platform::isUtf8ContinuationByte(newer.front())) {
      newer.remove_prefix(1);
    }
  }
  // Includes continuation bytes skipped above: 20 tail bytes through a ring of 8 with one skipped
  // leave 13 dropped.
  const auto dropped = fullOutputTailTotal_ - older.size() - newer.size();
  if (dropped > 0) {
    writeFullOutput(fmt::format(
        "\n[... {} bytes of output left out here: this file keeps only the first and the last "
        "bytes of a long output ...]\n",
        dropped));
  }
  writeFullOutput(older);
  writeFullOutput(newer);
  fullOutputTail_ = std::string();
}

void OutputCapture::keepTail(std::string& text) {
  if (text.size() <= maxRetainedBytes_) return;
  // The cut only moves forward to a boundary, so the kept text never exceeds the bound.
  auto start = text.size() - maxRetainedBytes_;
  while (start < text.size() && platform::isUtf8ContinuationByte(text[start])) ++start;
  droppedLineFeeds_ += countLineFeeds(std::string_view(text).substr(0, start));
  text.erase(0, start);
}

}  // namespace brivel::agent
