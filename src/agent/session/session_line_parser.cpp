/*
 * Reads a single-file session in two steps: loadSessionFileLines cuts the file into non-empty
 * lines, then parseSessionLines decodes the first as the header and the others as entries, turning
 * JSON decoding errors into SessionLineParserError.
 */
#include "agent/session/session_line_parser.hpp"

#include <system_error>

#include "agent/session/agent_history_files.hpp"
#include "agent/session/session_entry.hpp"
#include "agent/session/session_header.hpp"
#include "agent/session/session_line_parser_error.hpp"
#include "platform/file/file_contents.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {

std::vector<std::string> loadSessionFileLines(const std::filesystem::path& file) {
  const auto contents = platform::readFileIfExists(file, history_files::kMaxStoredFileBytes);
  if (!contents) {
    throw std::filesystem::filesystem_error(
        "cannot read the session file", file,
        std::make_error_code(std::errc::no_such_file_or_directory));
  }
  const std::string& bytes = *contents;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The end of the file closes the last line too. For "a\n\nb" the pieces are 0-1, 2-2 (empty,
  // dropped) and 3-4; start is then 5, past the size of 4.
  while (start <= bytes.size()) {
    auto end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    if (end > start) lines.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

ParsedSessionLines parseSessionLines(const std::vector<std::string>& lines) {
  ParsedSessionLines parsed;
  if (lines.empty()) return parsed;
  try {
    parsed.version = platform::decode<SessionHeader>(platform::parseJson(lines.front())).version;
  } catch (const platform::JsonDecodingError& error) {
    throw SessionLineParserError::invalidHeader(error.what());
  }
  // The early return for no lines keeps this subtraction from wrapping.
  parsed.entries.reserve(lines.size() - 1);
  for (std::size_t index = 1; index < lines.size(); ++index) {
    try {
      parsed.entries.push_back(platform::decode<SessionEntry>(platform::parseJson(lines[index])));
    } catch (const platform::JsonDecodingError& error) {
      throw SessionLineParserError::invalidEntry(static_cast<int64_t>(index) + 1, error.what());
    }
  }
  return parsed;
}

}  // namespace brivel::agent
