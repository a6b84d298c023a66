/*
 * Builds each download error in a named factory that pairs a kind, for callers to branch on, with
 * the finished text that what() returns. The constructor is private, so a kind cannot be combined
 * with another kind's text from outside.
 */
#include "chat/media/media_download_error.hpp"

namespace brivel::chat {

MediaDownloadError::MediaDownloadError(Kind kind, const std::string& text)
    : std::runtime_error(text), kind_(kind) {}

MediaDownloadError MediaDownloadError::invalidURL() {
  return {Kind::invalidURL, "Invalid media URL"};
}

MediaDownloadError MediaDownloadError::unsupportedScheme() {
  return {Kind::unsupportedScheme, "Only http and https media are loaded"};
}

MediaDownloadError MediaDownloadError::privateAddress() {
  return {Kind::privateAddress, "Media on a local or private network is not loaded"};
}

MediaDownloadError MediaDownloadError::httpStatus(int status) {
  return {Kind::httpStatus, "HTTP " + std::to_string(status)};
}

MediaDownloadError MediaDownloadError::tooLarge(std::size_t limitBytes) {
  constexpr std::size_t kMegabyte = 1024 * 1024;
  // The division drops the remainder: 26214400 bytes reads "25 MB", 1572864 reads "1 MB", and 1000
  // stays "1000 bytes".
  const auto limit = limitBytes >= kMegabyte ? std::to_string(limitBytes / kMegabyte) + " MB"
                                             : std::to_string(limitBytes) + " bytes";
  return {Kind::tooLarge, "Media larger than " + limit + " is not loaded"};
}

}  // namespace brivel::chat
