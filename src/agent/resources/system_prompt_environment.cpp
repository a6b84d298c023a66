#include "agent/resources/system_prompt_environment.hpp"

#include <sys/utsname.h>

#include <array>
#include <ctime>

#include "platform/process/child_process.hpp"

namespace brivel::agent {

namespace {

std::string localDateText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 16> text{};
  const auto length = std::strftime(text.data(), text.size(), "%Y-%m-%d", &local);
  return std::string(text.data(), length);
}

std::string platformName() {
  utsname names{};
  if (::uname(&names) != 0) return "unknown";
  const std::string kernel = names.sysname;
  if (kernel == "Darwin") return "macos";
  std::string lowered;
  for (const char character : kernel) {
    lowered += (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a')
                                                      : character;
  }
  return lowered;
}

}  // namespace

SystemPromptEnvironment SystemPromptEnvironment::current() {
  // The shell named here is the one the execution environment runs commands in, fallback
  // included, so the model is never told of a shell it does not get.
  return {localDateText(), platformName(), platform::ChildProcess::shellFromEnvironment()};
}

}  // namespace brivel::agent
