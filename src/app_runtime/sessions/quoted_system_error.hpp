#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace brivel::runtime {

/// The one of `codes` (errno values) whose system message `text` quotes as a system error's
/// own words stand in a stored failure's reason ("append failed: filesystem error: write: No
/// space left on device [/…/0001.jsonl]"): right after ": ", and ending the text or followed
/// by a character that is neither a letter nor a digit. The message is looked for as this
/// process's locale words it and as the untranslated one, since another process may have
/// stored it. The earliest quote in `text` wins, a path quoted after it being no cause; none
/// when `text` quotes none of them.
[[nodiscard]] std::optional<int> quotedSystemError(std::string_view text,
                                                   std::span<const int> codes);

}  // namespace brivel::runtime
