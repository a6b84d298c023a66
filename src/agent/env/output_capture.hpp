#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

class PrivateTempDirectory;

/// Gathers one command's output within a memory bound, for PosixExecutionEnv. It keeps one
/// or two texts (the merged output, or standard output and standard error apart), each cut
/// to its last `maxRetainedBytes` at a character boundary, and counts the line feeds it cut
/// away. Once the output grows past that bound, the output (every channel, in arrival order)
/// goes to a new file in the private temporary directory. That file is bounded too: it keeps
/// the first and the last `maxFullOutputBytes / 2` bytes, with a notice of how much was left
/// out between them, so a command that prints without end fills neither memory nor disk.
/// Used by one thread; chunks must be valid UTF-8 (as OutputChunker gives them).
class OutputCapture {
 public:
  enum class Channel { primary, secondary };

  /// `directory` is borrowed for the lifetime of the capture.
  OutputCapture(const PrivateTempDirectory& directory, std::size_t maxRetainedBytes,
                std::size_t maxFullOutputBytes);
  /// Removes a full-output file that finish() never completed (the command failed).
  ~OutputCapture();

  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  void append(Channel channel, std::string_view chunk);

  /// Cuts the texts to the bound and closes the full-output file; gives the file's path when
  /// the output is in it. Call once, after the last append.
  [[nodiscard]] std::optional<std::string> finish();

  /// The kept text of one channel; complete only after finish().
  [[nodiscard]] std::string& text(Channel channel) {
    return channel == Channel::primary ? primary_ : secondary_;
  }
  /// The output outgrew the bound: the texts hold only their ends.
  [[nodiscard]] bool isTruncated() const noexcept { return totalBytes_ > maxRetainedBytes_; }
  /// The line feeds in the output the texts no longer hold, both channels together; complete
  /// only after finish().
  [[nodiscard]] int64_t droppedLineFeeds() const noexcept { return droppedLineFeeds_; }
  /// Why the output could not be kept in a file, when it could not.
  [[nodiscard]] const std::optional<std::string>& fullOutputError() const noexcept {
    return fullOutputError_;
  }

 private:
  void startFullOutput();
  void queueFullOutput(std::string_view bytes);
  void flushFullOutput();
  void writeFullOutput(std::string_view bytes);
  void finishFullOutputTail();
  void keepTail(std::string& text);

  const PrivateTempDirectory& directory_;
  std::size_t maxRetainedBytes_;
  std::size_t totalBytes_ = 0;
  int64_t droppedLineFeeds_ = 0;
  std::string primary_;
  std::string secondary_;
  // Every byte in arrival order until the bound is passed; then handed to the file.
  std::string journal_;
  // Bytes on their way to the file, written in large pieces rather than one call per line.
  std::string fileBuffer_;
  // The file's head is written as the output comes. What follows it goes round a ring of
  // the tail's size (allocated only when the head is full), so only its last bytes remain
  // when finish() writes them after the notice.
  std::size_t fullOutputHeadRoom_;
  std::size_t fullOutputTailCapacity_;
  std::string fullOutputTail_;
  std::size_t fullOutputTailNext_ = 0;
  uint64_t fullOutputTailTotal_ = 0;
  platform::FileDescriptor fullOutput_;
  std::optional<std::string> fullOutputPath_;
  std::optional<std::string> fullOutputError_;
};

}  // namespace brivel::agent
