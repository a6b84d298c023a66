#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace brivel::platform {

/// Writes every byte to the descriptor, resuming after short writes and interruptions.
/// Throws std::system_error with the failing call's errno.
void writeAll(int descriptor, std::string_view bytes);

/// Reads the descriptor to its end, resuming after interruptions. Throws std::system_error with
/// the failing call's errno, or with EFBIG as soon as more than `maxBytes` have come.
[[nodiscard]] std::string readAll(int descriptor,
                                  std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

}  // namespace brivel::platform
