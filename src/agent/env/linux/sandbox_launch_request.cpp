#include "agent/env/linux/sandbox_launch_request.hpp"

#include <charconv>

namespace brivel::agent {

// The number of arguments, the working directory, the arguments and the environment entries,
// each ended by a NUL byte.
std::string SandboxLaunchRequest::encode() const {
  std::string bytes = std::to_string(arguments.size());
  bytes.push_back('\0');
  const auto append = [&bytes](const std::string& text) {
    bytes += text;
    bytes.push_back('\0');
  };
  append(workingDirectory);
  for (const auto& argument : arguments) append(argument);
  for (const auto& entry : environment) append(entry);
  return bytes;
}

std::optional<SandboxLaunchRequest> SandboxLaunchRequest::decode(std::string_view bytes) {
  std::vector<std::string_view> texts;
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    texts.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  if (texts.size() < 2) return std::nullopt;
  std::size_t argumentCount = 0;
  const auto count = texts[0];
  const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), argumentCount);
  if (error != std::errc() || end != count.data() + count.size() || argumentCount == 0 ||
      argumentCount > texts.size() - 2) {
    return std::nullopt;
  }
  SandboxLaunchRequest request;
  request.workingDirectory = texts[1];
  const auto firstEntry = texts.begin() + 2 + static_cast<std::ptrdiff_t>(argumentCount);
  request.arguments.assign(texts.begin() + 2, firstEntry);
  request.environment.assign(firstEntry, texts.end());
  return request;
}

}  // namespace brivel::agent
