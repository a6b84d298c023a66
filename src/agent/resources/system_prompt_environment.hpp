#pragma once

#include <string>

namespace brivel::agent {

/// What the system prompt tells the model about the machine it works on. A plain value.
struct SystemPromptEnvironment {
  /// Today in the local time zone, "yyyy-MM-dd".
  std::string date;
  /// "linux", "macos", or the lower-cased name the kernel gives.
  std::string platform;
  /// The shell that commands really run in.
  std::string shell;

  /// The environment of this process now. Reads the clock, the kernel's name and SHELL.
  [[nodiscard]] static SystemPromptEnvironment current();
};

}  // namespace brivel::agent
