#pragma once

#include <string_view>

namespace brivel::agent {

/// A byte buffer cut so that no UTF-8 character is split between two decodes: `complete` may
/// be decoded now and `tail` leads the next buffer. `complete` followed by `tail` is always
/// exactly the input; both view the input's bytes.
struct UTF8Split {
  std::string_view complete;
  std::string_view tail;
};

/// Holds back a multi-byte character whose last bytes have not arrived yet. Only the last four
/// bytes are examined and nothing is validated: invalid bytes are left to the decode, which
/// replaces them, and held-back bytes are never dropped here.
[[nodiscard]] UTF8Split splitTrailingPartialUTF8(std::string_view bytes) noexcept;

}  // namespace brivel::agent
