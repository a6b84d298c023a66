/*
 * Turns a request method into its request-line name, as a view of a string literal.
 */
#include "platform/http/http_method.hpp"

#include <cassert>

namespace brivel::platform {

std::string_view toString(HttpMethod method) {
  switch (method) {
    case HttpMethod::get:
      return "GET";
    case HttpMethod::head:
      return "HEAD";
    case HttpMethod::post:
      return "POST";
    case HttpMethod::put:
      return "PUT";
    case HttpMethod::patch:
      return "PATCH";
    case HttpMethod::delete_:
      return "DELETE";
  }
  // Reached only by a value outside the enumerators; without assertions it becomes "GET".
  assert(false && "unhandled HttpMethod");
  return "GET";
}

}  // namespace brivel::platform
