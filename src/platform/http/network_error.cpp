/*
 * Gives each kind of network failure a readable sentence and joins it with optional detail to form
 * the exception's text. The named factories are the way in: each fixes the Kind and passes the
 * detail to the private constructor, which keeps both for callers to query apart from what().
 */
#include "platform/http/network_error.hpp"

#include <cassert>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace brivel::platform {
namespace {

// The views refer to string literals, so they stay valid after the call.
std::string_view sentence(NetworkError::Kind kind) {
  switch (kind) {
    case NetworkError::Kind::timedOut:
      return "The request timed out.";
    case NetworkError::Kind::cannotConnect:
      return "Could not connect to the server.";
    case NetworkError::Kind::connectionLost:
      return "The network connection was lost.";
    case NetworkError::Kind::dnsFailure:
      return "The server's address could not be found.";
    case NetworkError::Kind::tlsFailure:
      return "A secure connection to the server could not be established.";
    case NetworkError::Kind::privateAddress:
      return "The server is on a local or private network.";
    case NetworkError::Kind::unknown:
      return "A network error occurred.";
  }
  // There is no default case, so compilers can warn when a new Kind lacks a sentence; without
  // assertions it reads as unknown.
  assert(false && "unhandled NetworkError::Kind");
  return "A network error occurred.";
}

// With the detail "idle limit", timedOut reads "The request timed out. (idle limit)"; an empty
// detail leaves out the brackets.
std::string describeNetworkError(NetworkError::Kind kind, const std::string& detail) {
  if (detail.empty()) return std::string(sentence(kind));
  return fmt::format("{} ({})", sentence(kind), detail);
}

}  // namespace

// The base class is initialised first, so the text is built from `detail` before the last
// initialiser moves it away.
NetworkError::NetworkError(Kind kind, std::string detail)
    : std::runtime_error(describeNetworkError(kind, detail)),
      kind_(kind),
      detail_(std::move(detail)) {}

NetworkError NetworkError::timedOut(std::string detail) {
  return {Kind::timedOut, std::move(detail)};
}

NetworkError NetworkError::cannotConnect(std::string detail) {
  return {Kind::cannotConnect, std::move(detail)};
}

NetworkError NetworkError::connectionLost(std::string detail) {
  return {Kind::connectionLost, std::move(detail)};
}

NetworkError NetworkError::dnsFailure(std::string detail) {
  return {Kind::dnsFailure, std::move(detail)};
}

NetworkError NetworkError::tlsFailure(std::string detail) {
  return {Kind::tlsFailure, std::move(detail)};
}

NetworkError NetworkError::privateAddress() { return {Kind::privateAddress, {}}; }

NetworkError NetworkError::unknown(std::string detail) {
  return {Kind::unknown, std::move(detail)};
}

}  // namespace brivel::platform
