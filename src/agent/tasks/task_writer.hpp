#pragma once

#include <string>
#include <string_view>

#include "platform/channel.hpp"

namespace brivel::agent {

/// The write end of a background task's output stream, handed to the task's work. Writing
/// never waits and never fails: a chunk written after the stream has ended, or once nobody
/// holds its read end any more, is dropped, so an unread stream holds nothing. Safe to use
/// from any thread.
class TaskWriter {
 public:
  explicit TaskWriter(platform::Channel<std::string>::Sender continuation)
      : continuation_(std::move(continuation)) {}

  void write(std::string_view chunk) const { (void)continuation_.send(std::string(chunk)); }
  /// Ends the stream after the chunks already written.
  void finish() const { continuation_.finish(); }

 private:
  platform::Channel<std::string>::Sender continuation_;
};

}  // namespace brivel::agent
