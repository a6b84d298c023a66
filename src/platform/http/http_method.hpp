#pragma once

#include <string_view>

namespace brivel::platform {

/// The request methods the engine's HTTP callers use.
enum class HttpMethod {
  get,
  head,
  post,
  put,
  patch,
  delete_,  // `delete` is a keyword
};

/// The method's name as it goes on the request line ("GET", "POST", ...).
[[nodiscard]] std::string_view toString(HttpMethod method);

}  // namespace brivel::platform
