/*
 * Builds each library failure from a fixed kind and a finished message; the constructor is
 * private, so new errors come from these factories, and comparing two of them looks at the kind,
 * not the text.
 */
#include "agent/session/session_library_error.hpp"

#include <fmt/format.h>

namespace brivel::agent {

SessionLibraryError::SessionLibraryError(Kind kind, const std::string& text)
    : std::runtime_error(text), kind_(kind) {}

SessionLibraryError SessionLibraryError::missingFilePath() {
  return {Kind::missingFilePath, "The session has no location on disk."};
}

SessionLibraryError SessionLibraryError::emptySource() {
  return {Kind::emptySource, "The session source is empty or missing."};
}

SessionLibraryError SessionLibraryError::malformedHeader() {
  return {Kind::malformedHeader, "The session header is malformed."};
}

SessionLibraryError SessionLibraryError::sessionNotFound(std::string_view path) {
  return {Kind::sessionNotFound, fmt::format("The session at {} no longer exists.", path)};
}

SessionLibraryError SessionLibraryError::outsideLibrary(std::string_view path) {
  return {Kind::outsideLibrary,
          fmt::format("The path {} is not a session directory of this library.", path)};
}

SessionLibraryError SessionLibraryError::invalidWorkingDirectory(std::string_view cwd) {
  return {Kind::invalidWorkingDirectory,
          fmt::format("The working directory \"{}\" is not an absolute path.", cwd)};
}

SessionLibraryError SessionLibraryError::controlCharacterInWorkingDirectory(std::string_view cwd) {
  std::string shown;
  for (const char character : cwd) {
    // The cast matters where char is signed: the UTF-8 byte 0xC3 would be -61 there, count as
    // below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(character);
    if (byte < 0x20 || byte == 0x7F) {
      // A line feed (0x0A) becomes a backslash, a "u" and 000a, so it cannot break the message
      // into two lines.
      shown += fmt::format("\\u{:04x}", byte);
    } else {
      shown.push_back(character);
    }
  }
  return {Kind::invalidWorkingDirectory,
          fmt::format("The working directory \"{}\" holds a control character.", shown)};
}

}  // namespace brivel::agent
