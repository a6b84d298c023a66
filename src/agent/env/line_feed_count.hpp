#pragma once

#include <cstdint>
#include <string_view>

namespace brivel::agent {

/// The number of line feeds in `bytes`. Counting them is nearly all the work of reading a
/// window far into a large file, so this runs at memory speed rather than a byte at a time.
[[nodiscard]] int64_t countLineFeeds(std::string_view bytes) noexcept;

}  // namespace brivel::agent
