#pragma once

#include <string>

namespace brivel::platform {

/// One header field of a request or a response, kept in the order it was given or received.
/// Values may carry credentials: never log them or put them in an error text.
struct HttpHeader {
  std::string name;
  std::string value;

  bool operator==(const HttpHeader&) const = default;
};

}  // namespace brivel::platform
