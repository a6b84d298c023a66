/*
 * Keeps the tail of a command's output in memory for two channels and, once the output is
 * truncated, its full text in a temporary file. Until then append() also copies each chunk into
 * one journal, in arrival order across both channels; the chunk that crosses the bound turns that
 * journal into the start of the file, and later chunks are buffered on their way there. finish()
 * trims both texts, writes out the rest and returns the path, or nothing when no complete file
 * exists.
 */
#include "agent/harness/output_capture.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "agent/harness/private_temp_directory.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kFullOutputPrefix = "command-output";
constexpr std::string_view kFullOutputSuffix = ".txt";
constexpr std::size_t kFileWriteBytes = 64 * 1024;

bool isContinuationByte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

OutputCapture::OutputCapture(const PrivateTempDirectory& directory, std::size_t maxRetainedBytes)
    : directory_(directory), maxRetainedBytes_(maxRetainedBytes) {}

OutputCapture::~OutputCapture() {
  // A descriptor still open here means finish() never handed the path over, so nobody else would
  // remove the file.
  if (fullOutput_.isOpen() && fullOutputPath_) ::unlink(fullOutputPath_->c_str());
}

void OutputCapture::append(Channel channel, std::string_view chunk) {
  if (chunk.empty()) return;
  const bool wasWithinBound = !isTruncated();
  totalBytes_ += chunk.size();
  auto& target = text(channel);
  target.append(chunk);
  // The chunk that crosses the bound goes in too: startFullOutput() then writes it with the
  // journal, and queueing it as well would store it twice.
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
  flushFullOutput();
  // release() gives up ownership before the close, so a failed close is not tried again; an
  // earlier error is kept over this one.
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
  std::string_view bytes = fileBuffer_;
  while (fullOutput_.isOpen() && !bytes.empty()) {
    const auto written = ::write(fullOutput_.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A full disk must not stop the command: the file is dropped and the reason kept.
      fullOutputError_ = std::strerror(written < 0 ? errno : ENOSPC);
      fullOutput_.reset();
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // Bytes left after a failed write are dropped as well, so the buffer cannot grow without a file
  // to take it.
  fileBuffer_.clear();
}

void OutputCapture::keepTail(std::string& text) const {
  if (text.size() <= maxRetainedBytes_) return;
  // With a bound of 4, the 6 bytes of "aé€" start at 2, inside "é"; the loop moves to 3 and leaves
  // just "€".
  auto start = text.size() - maxRetainedBytes_;
  while (start < text.size() && isContinuationByte(text[start])) ++start;
  text.erase(0, start);
}

}  // namespace brivel::agent
