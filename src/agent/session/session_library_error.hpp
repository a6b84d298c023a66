#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::agent {

/// The session library's own failures; what() is the text shown to the user. Errors of the
/// file system, the JSON reader, the entry store and the session manager pass by unchanged.
class SessionLibraryError final : public std::runtime_error {
 public:
  enum class Kind {
    missingFilePath,
    emptySource,
    malformedHeader,
    /// The session directory, or its manifest, is gone.
    sessionNotFound,
    /// A session path that does not name a session directory inside the library root.
    outsideLibrary,
    /// A working directory that cannot place a session (an imported relative path, or a path
    /// holding a control character).
    invalidWorkingDirectory,
  };

  static SessionLibraryError missingFilePath();
  static SessionLibraryError emptySource();
  static SessionLibraryError malformedHeader();
  static SessionLibraryError sessionNotFound(std::string_view path);
  static SessionLibraryError outsideLibrary(std::string_view path);
  static SessionLibraryError invalidWorkingDirectory(std::string_view cwd);
  /// Of kind invalidWorkingDirectory; the text shows the control characters escaped.
  static SessionLibraryError controlCharacterInWorkingDirectory(std::string_view cwd);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }

  /// Equality goes by the case alone.
  friend bool operator==(const SessionLibraryError& left, const SessionLibraryError& right) {
    return left.kind_ == right.kind_;
  }

 private:
  SessionLibraryError(Kind kind, const std::string& text);

  Kind kind_;
};

}  // namespace brivel::agent
