#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace brivel::agent {

/// The status and headers of a provider's HTTP response, handed to StreamOptions::onResponse.
/// A plain value.
struct ProviderResponseMeta {
  int64_t status = 0;
  std::map<std::string, std::string> headers;

  /// Equal status and equal header maps (texts by canonical equivalence).
  friend bool operator==(const ProviderResponseMeta& left, const ProviderResponseMeta& right);
};

}  // namespace brivel::agent
