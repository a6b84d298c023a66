#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivel::platform {

/// Reads one escape of a JSON string from the start of `text`, just after its backslash, and
/// appends what it stands for to `out`; `text` is left after it. A \u escape of a high
/// surrogate counts only with the escaped low one after it. False, with `text` and `out` in
/// no particular state, for anything the full parser would refuse (an unknown escape, a short
/// or bad hex quad, a lone surrogate): fast readers then hand the whole text to that parser.
[[nodiscard]] bool appendJsonEscape(std::string_view& text, std::string& out);

/// `json` with every \u escape of a surrogate that lacks its other half written as \ufffd, or
/// nothing when it holds none (the common case, which then costs one scan and no copy). Such
/// an escape is invalid JSON, yet model vendors' streams do carry one now and then (a reply
/// cut between the halves of a pair); readers of those streams parse this text, so one bad
/// character shows as U+FFFD rather than failing the whole reply. A pair written in the right
/// order is left alone, and so is anything else the parser decides on.
[[nodiscard]] std::optional<std::string> replacingLoneSurrogateEscapes(std::string_view json);

}  // namespace brivel::platform
