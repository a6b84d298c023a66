#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace brivel::agent {

/// The token file of another program's login (Codex's auth.json, Gemini's oauth_creds.json):
/// reading it, and renewing its tokens so that one refresh token is never presented twice.
/// The file belongs to that program; it is replaced only after a successful refresh, in one
/// rename of a fully written mode-0600 sibling, so a reader always finds the old file or the
/// new one, never none.
///
/// Stateless; callable from any thread and from several processes at once.
class CLILoginFile final {
 public:
  /// What a login reads of its file's text.
  struct Tokens {
    std::string accessToken;
    std::string refreshToken;
    /// True when the access token is near enough its expiry to be renewed now.
    bool isExpiring = false;
  };
  /// Reads a file's text; throws the login's "malformed" error when the text is no login.
  using Inspect = std::function<Tokens(std::string_view text)>;
  /// Renews `refreshToken` at the login's token endpoint and gives the file's new text: `text`
  /// with the answer's tokens merged in. Throws the login's error on failure.
  using Refresh =
      std::function<std::string(std::string_view text, const std::string& refreshToken)>;

  CLILoginFile() = delete;

  /// The file's whole text. Throws AgentError auth(missing) when it cannot be read: absent,
  /// unreadable, or not UTF-8.
  [[nodiscard]] static std::string read(const std::filesystem::path& path);

  /// The file's text, renewed first when `forceRefresh` is set or `inspect` finds it expiring.
  ///
  /// A renewal runs under an exclusive lock on the sibling "<name>.lock", which excludes other
  /// threads and other processes of this program; once it has the lock it reads the file
  /// again, and when another caller has renewed the tokens meanwhile (they differ from the
  /// first read and are not expiring) it returns those instead of renewing again. So a
  /// refresh token is presented once, even when the service rotates it.
  ///
  /// Errors: those of `read`, `inspect` and `refresh`; AgentError storage(writeFailed) with the
  /// path concerned when the lock file cannot be taken or the file cannot be replaced. The
  /// file is left as it was on every failure.
  [[nodiscard]] static std::string freshText(const std::filesystem::path& path, bool forceRefresh,
                                             const Inspect& inspect, const Refresh& refresh);

  /// Replaces the file with `text`, mode 0600 whatever it was before. Throws AgentError
  /// storage(writeFailed) naming the temporary file or the destination, and then leaves the
  /// file as it was.
  static void write(const std::filesystem::path& path, std::string_view text);
};

}  // namespace brivel::agent
