#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::agent {

/// Why the lines of a single-file session could not be read. Carries its case, the 1-based
/// line number of a bad entry line and the JSON reader's description; what() is the user text.
class SessionLineParserError final : public std::runtime_error {
 public:
  enum class Kind { invalidHeader, invalidEntry, missingHeader };

  static SessionLineParserError invalidHeader(std::string_view reason);
  static SessionLineParserError invalidEntry(int64_t line, std::string_view reason);
  static SessionLineParserError missingHeader();

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  /// The line of an invalidEntry; 1 for invalidHeader, 0 for missingHeader.
  [[nodiscard]] int64_t line() const noexcept { return line_; }
  [[nodiscard]] const std::string& reason() const noexcept { return reason_; }

  /// Same case and equal payloads.
  bool operator==(const SessionLineParserError& other) const noexcept {
    return kind_ == other.kind_ && line_ == other.line_ && reason_ == other.reason_;
  }

 private:
  SessionLineParserError(Kind kind, int64_t line, std::string reason, const std::string& text);

  Kind kind_;
  int64_t line_;
  std::string reason_;
};

}  // namespace brivel::agent
