#pragma once

#include <string>
#include <string_view>

namespace brivel::platform {

/// Reads one escape of a JSON string from the start of `text`, just after its backslash, and
/// appends what it stands for to `out`; `text` is left after it. A \u escape of a high
/// surrogate counts only with the escaped low one after it. False, with `text` and `out` in
/// no particular state, for anything the full parser would refuse (an unknown escape, a short
/// or bad hex quad, a lone surrogate): fast readers then hand the whole text to that parser.
[[nodiscard]] bool appendJsonEscape(std::string_view& text, std::string& out);

}  // namespace brivel::platform
