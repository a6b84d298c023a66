/*
 * Small stateless helpers for the task code: reading arguments, building results and showing the
 * sizes and beginnings of files.
 */
#include "agent/tasks/task_texts.hpp"

#include <cstdio>
#include <fstream>
#include <utility>

#include "agent/ai/lossy_utf8.hpp"
#include "platform/utf8_sequence.hpp"

namespace brivel::agent {

SubHarnessContext subHarnessContextFrom(const std::optional<std::string>& text) {
  return text == "fork" ? SubHarnessContext::fork : SubHarnessContext::fresh;
}

std::optional<std::string> stringArgument(const JSONValue& args, std::string_view key) {
  const auto* object = args.getIf<JSONValue::Object>();
  if (object == nullptr) return std::nullopt;
  const auto found = object->find(std::string(key));
  if (found == object->end()) return std::nullopt;
  const auto* text = found->second.getIf<std::string>();
  if (text == nullptr) return std::nullopt;
  return *text;
}

AgentToolResult taskToolResult(std::string text, JSONValue details) {
  return AgentToolResult{{ContentBlock::text(std::move(text))}, std::move(details), std::nullopt};
}

std::string formatMebibytes(uint64_t bytes) {
  char buffer[32];
  // 1572864 bytes give "1.5"; the largest uint64_t gives 16 characters, well inside the buffer.
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return buffer;
}

std::string readFilePrefix(const std::string& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes(limit, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(limit));
  // A file that cannot be opened yields zero bytes and so an empty text.
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  // A character cut by the limit is dropped rather than shown as a replacement.
  std::size_t keep = bytes.size();
  std::size_t back = 0;
  // Steps back over continuation bytes to the lead byte. With a limit of 4 and the bytes 61 62 E2
  // 80, keep goes from 4 to 3, the sequence at index 2 is truncated, and "ab" remains.
  while (keep > 0 && back < 4 && platform::isUtf8ContinuationByte(bytes[keep - 1])) {
    --keep;
    ++back;
  }
  // A shorter read ended with the file, not at the limit, so an incomplete tail there is left to
  // the lossy decoder.
  if (keep > 0 && bytes.size() == limit) {
    const auto sequence = platform::scanUtf8Sequence(std::string_view(bytes).substr(keep - 1));
    if (sequence.isTruncated) bytes.resize(keep - 1);
  }
  return decodeUTF8Lossy(bytes);
}

}  // namespace brivel::agent
