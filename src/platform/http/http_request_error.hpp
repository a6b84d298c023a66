#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace brivel::platform {

/// A request that an HttpClient refuses before sending anything. The text never repeats a
/// header value or the URL, since either may carry a key.
class HttpRequestError final : public std::runtime_error {
 public:
  enum class Kind { invalidUrl, invalidHeaderName, invalidHeaderValue, invalidChunkSize };

  static HttpRequestError invalidUrl();
  static HttpRequestError invalidHeaderName();
  /// `headerName` must already have been checked to be an HTTP token.
  static HttpRequestError invalidHeaderValue(std::string_view headerName);
  static HttpRequestError invalidChunkSize();

  [[nodiscard]] Kind kind() const noexcept { return kind_; }

 private:
  HttpRequestError(Kind kind, const std::string& text);

  Kind kind_;
};

}  // namespace brivel::platform
