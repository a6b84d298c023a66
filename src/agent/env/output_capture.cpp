#include "agent/env/output_capture.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "agent/env/private_temp_directory.hpp"
#include "platform/file/descriptor_io.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kFullOutputPrefix = "command-output";
constexpr std::string_view kFullOutputSuffix = ".txt";
constexpr std::size_t kFileWriteBytes = 64 * 1024;

}  // namespace

OutputCapture::OutputCapture(const PrivateTempDirectory& directory, std::size_t maxRetainedBytes)
    : directory_(directory), maxRetainedBytes_(maxRetainedBytes) {}

OutputCapture::~OutputCapture() {
  if (fullOutput_.isOpen() && fullOutputPath_) ::unlink(fullOutputPath_->c_str());
}

void OutputCapture::append(Channel channel, std::string_view chunk) {
  if (chunk.empty()) return;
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
  flushFullOutput();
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
    try {
      platform::writeAll(fullOutput_.get(), fileBuffer_);
    } catch (const std::system_error& error) {
      // A full disk must not stop the command: the file is dropped and the reason kept.
      fullOutputError_ = std::strerror(error.code().value());
      fullOutput_.reset();
    }
  }
  fileBuffer_.clear();
}

void OutputCapture::keepTail(std::string& text) const {
  if (text.size() <= maxRetainedBytes_) return;
  auto start = text.size() - maxRetainedBytes_;
  while (start < text.size() && platform::isUtf8ContinuationByte(text[start])) ++start;
  text.erase(0, start);
}

}  // namespace brivel::agent
