/*
 * Builds the failures of parsing a session file, each with its kind, line number, bare reason and
 * full message.
 */
#include "agent/session/session_line_parser_error.hpp"

#include <fmt/format.h>

namespace brivel::agent {

// The bare reason is kept beside the message because operator== compares the reason and not
// what().
SessionLineParserError::SessionLineParserError(Kind kind, int64_t line, std::string reason,
                                               const std::string& text)
    : std::runtime_error(text), kind_(kind), line_(line), reason_(std::move(reason)) {}

SessionLineParserError SessionLineParserError::invalidHeader(std::string_view reason) {
  return {Kind::invalidHeader, 1, std::string(reason),
          fmt::format("The session file's header is not valid: {}", reason)};
}

SessionLineParserError SessionLineParserError::invalidEntry(int64_t line, std::string_view reason) {
  return {Kind::invalidEntry, line, std::string(reason),
          fmt::format("Line {} of the session file is not a valid entry: {}", line, reason)};
}

SessionLineParserError SessionLineParserError::missingHeader() {
  // No line is at fault here, so the number is 0 and the reason is empty.
  return {Kind::missingHeader, 0, "", "The session file has no header line."};
}

}  // namespace brivel::agent
