#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brivel::agent {

/// A regular file read whole up to a cap (ExecutionEnv::readRegularFile). A plain value.
struct CappedFileContents {
  /// The file's size in bytes as its open descriptor gave it.
  int64_t size = 0;
  /// Its bytes; none when it holds more than the cap, which is then never read.
  std::optional<std::string> bytes;

  bool operator==(const CappedFileContents&) const = default;
};

}  // namespace brivel::agent
