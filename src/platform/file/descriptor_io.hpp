#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace brivel::platform {

/// Writes every byte to the descriptor, resuming after short writes and interruptions.
/// Throws std::system_error with the failing call's errno.
void writeAll(int descriptor, std::string_view bytes);

/// writeAll at `offset` of a file, which the descriptor's own position does not move.
void writeAllAt(int descriptor, std::string_view bytes, uint64_t offset);

/// Reads the descriptor to its end, resuming after interruptions. Throws std::system_error with
/// the failing call's errno, or with EFBIG as soon as more than `maxBytes` have come.
[[nodiscard]] std::string readAll(int descriptor,
                                  std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

/// readAll of a regular file whose size the caller has just taken (fstat), which it spares a
/// second look.
[[nodiscard]] std::string readAllOfRegularFile(int descriptor, std::size_t size,
                                               std::size_t maxBytes);

}  // namespace brivel::platform
