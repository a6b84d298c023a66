#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file/file_descriptor.hpp"

namespace brivel::agent {

class PrivateTempDirectory;

/// Gathers one command's output within a memory bound, for PosixExecutionEnv. It keeps one
/// or two texts (the merged output, or standard output and standard error apart), each cut
/// to its last `maxRetainedBytes` at a character boundary. Once the output grows past that
/// bound, the whole output (every channel, in arrival order) goes to a new file in the
/// private temporary directory, so nothing is lost while memory stays bounded. Used by one
/// thread; chunks must be valid UTF-8 (as OutputChunker gives them).
class OutputCapture {
 public:
  enum class Channel { primary, secondary };

  /// `directory` is borrowed for the lifetime of the capture.
  OutputCapture(const PrivateTempDirectory& directory, std::size_t maxRetainedBytes);
  /// Removes a full-output file that finish() never completed (the command failed).
  ~OutputCapture();

  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  void append(Channel channel, std::string_view chunk);

  /// Cuts the texts to the bound and closes the full-output file; gives the file's path when
  /// the whole output is in it. Call once, after the last append.
  [[nodiscard]] std::optional<std::string> finish();

  /// The kept text of one channel; complete only after finish().
  [[nodiscard]] std::string& text(Channel channel) {
    return channel == Channel::primary ? primary_ : secondary_;
  }
  /// The output outgrew the bound: the texts hold only their ends.
  [[nodiscard]] bool isTruncated() const noexcept { return totalBytes_ > maxRetainedBytes_; }
  /// Why the whole output could not be kept in a file, when it could not.
  [[nodiscard]] const std::optional<std::string>& fullOutputError() const noexcept {
    return fullOutputError_;
  }

 private:
  void startFullOutput();
  void queueFullOutput(std::string_view bytes);
  void flushFullOutput();
  void keepTail(std::string& text) const;

  const PrivateTempDirectory& directory_;
  std::size_t maxRetainedBytes_;
  std::size_t totalBytes_ = 0;
  std::string primary_;
  std::string secondary_;
  // Every byte in arrival order until the bound is passed; then handed to the file.
  std::string journal_;
  // Bytes on their way to the file, written in large pieces rather than one call per line.
  std::string fileBuffer_;
  platform::FileDescriptor fullOutput_;
  std::optional<std::string> fullOutputPath_;
  std::optional<std::string> fullOutputError_;
};

}  // namespace brivel::agent
