#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/http/http_header.hpp"

namespace brivel::platform {

/// The status and header fields of a reply, handed over before any of its body. Header
/// names keep the server's spelling and the fields their order.
struct HttpResponseHead {
  int status = 0;
  std::vector<HttpHeader> headers = {};

  /// The value of the first field named `name`, compared without regard to ASCII case.
  [[nodiscard]] std::optional<std::string_view> headerValue(std::string_view name) const;

  bool operator==(const HttpResponseHead&) const = default;
};

}  // namespace brivel::platform
