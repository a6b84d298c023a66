#pragma once

#include <optional>
#include <string_view>

#include "platform/http/http_response_head.hpp"

namespace brivel::platform {

/// Builds a reply's head from its header lines, one line at a time, as a transport reads
/// them. Skips interim (1xx) heads, so only the final one completes. Owned by one transfer;
/// not thread-safe.
class HttpResponseHeadParser {
 public:
  /// Takes one line, with or without its line ending. Returns the head when this line (the
  /// blank one after the fields) completes the final head; lines after that, such as
  /// trailers, are ignored.
  [[nodiscard]] std::optional<HttpResponseHead> addLine(std::string_view line);

 private:
  HttpResponseHead head_;
  bool isComplete_ = false;
};

}  // namespace brivel::platform
