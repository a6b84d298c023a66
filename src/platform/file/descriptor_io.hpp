#pragma once

#include <string>
#include <string_view>

namespace brivel::platform {

/// Writes every byte to the descriptor, resuming after short writes and interruptions.
/// Throws std::system_error with the failing call's errno.
void writeAll(int descriptor, std::string_view bytes);

/// Reads the descriptor to its end, resuming after interruptions. Throws std::system_error with
/// the failing call's errno.
[[nodiscard]] std::string readAll(int descriptor);

}  // namespace brivel::platform
