#pragma once

#include <functional>
#include <string>

#include "platform/channel.hpp"

namespace brivel::agent {

/// What a tool gets back when it starts a background task: the task's identifier and
/// summary, the read end of its output stream (dropping it drops the chunks) and a way to stop
/// it. Move-only, for the stream's one reader.
struct BackgroundProcess {
  std::string id;
  std::string summary;
  platform::Channel<std::string>::Receiver output;
  /// Asks the manager that started the task to stop it; does nothing once that manager is
  /// gone. May be called from any thread.
  std::function<void()> cancel;
};

}  // namespace brivel::agent
