#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace brivel::chat {

/// Why a media download was refused or given up; `what()` is the text the failed row shows.
/// Network failures keep their own type (platform::NetworkError).
class MediaDownloadError final : public std::runtime_error {
 public:
  enum class Kind { invalidURL, unsupportedScheme, privateAddress, httpStatus, tooLarge };

  /// "Invalid media URL": empty text, or no host after the scheme.
  static MediaDownloadError invalidURL();
  /// "Only http and https media are loaded": a file, data or any other address is never read.
  static MediaDownloadError unsupportedScheme();
  /// "Media on a local or private network is not loaded": the host is, or resolves to, a
  /// loopback, private, link-local or unique-local address. A reply is outside input, and
  /// fetching what it names must not reach the user's own machine or network.
  static MediaDownloadError privateAddress();
  /// "HTTP 404": the server answered, but not with the media.
  static MediaDownloadError httpStatus(int status);
  /// "Media larger than 25 MB is not loaded": the limit in whole megabytes, or in bytes below one.
  static MediaDownloadError tooLarge(std::size_t limitBytes);

  [[nodiscard]] Kind kind() const noexcept { return kind_; }

 private:
  MediaDownloadError(Kind kind, const std::string& text);

  Kind kind_;
};

}  // namespace brivel::chat
