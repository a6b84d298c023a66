/*
 * Turns a launch request into one run of NUL-terminated texts and back. The leading argument count
 * is what lets decode() tell where the arguments end and the environment begins.
 */
#include "agent/env/linux/sandbox_launch_request.hpp"

#include <charconv>
#include <cstdint>

namespace brivel::agent {

namespace {

// The numeric texts at the front; the working directory follows at this index.
constexpr std::size_t kNumberCount = 3;

// The whole text must be a number in range: "12x", an empty text and an overflowing value all
// fail.
bool readNumber(std::string_view text, std::uint64_t& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// The number of arguments, the two limits, the working directory, the arguments and the
// environment entries, each ended by a NUL byte.
std::string SandboxLaunchRequest::encode() const {
  std::string bytes;
  const auto append = [&bytes](const std::string& text) {
    bytes += text;
    bytes.push_back('\0');
  };
  append(std::to_string(arguments.size()));
  append(std::to_string(processLimit));
  append(std::to_string(memoryLimit));
  append(workingDirectory);
  for (const auto& argument : arguments) append(argument);
  for (const auto& entry : environment) append(entry);
  return bytes;
}

std::optional<SandboxLaunchRequest> SandboxLaunchRequest::decode(std::string_view bytes) {
  std::vector<std::string_view> texts;
  while (!bytes.empty()) {
    const auto end = bytes.find('\0');
    // A last text without its NUL means the bytes were cut short.
    if (end == std::string_view::npos) return std::nullopt;
    texts.push_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  if (texts.size() < kNumberCount + 1) return std::nullopt;
  std::uint64_t argumentCount = 0;
  SandboxLaunchRequest request;
  // With 7 texts, at most 7 - 3 - 1 = 3 can be arguments; a count of 2 takes texts 4 and 5 and
  // leaves text 6 as environment. The size check above keeps this subtraction from wrapping.
  if (!readNumber(texts[0], argumentCount) || !readNumber(texts[1], request.processLimit) ||
      !readNumber(texts[2], request.memoryLimit) || argumentCount == 0 ||
      argumentCount > texts.size() - kNumberCount - 1) {
    return std::nullopt;
  }
  request.workingDirectory = texts[kNumberCount];
  const auto firstArgument = texts.begin() + kNumberCount + 1;
  const auto firstEntry = firstArgument + static_cast<std::ptrdiff_t>(argumentCount);
  request.arguments.assign(firstArgument, firstEntry);
  request.environment.assign(firstEntry, texts.end());
  return request;
}

}  // namespace brivel::agent
