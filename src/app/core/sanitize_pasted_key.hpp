#pragma once

#include <string>
#include <string_view>

namespace brivel::app {

/// A pasted key without what commonly travels with it: surrounding white space and line
/// breaks, a "Bearer " prefix in any letter case (then surrounding spaces and tabs), and one
/// pair of matching single or double quotes around the rest. The prefix is tested before the
/// quotes go, so one call leaves a prefix that stood inside quotes; nothing is trimmed after the
/// quotes. Pure.
[[nodiscard]] std::string sanitizePastedKey(std::string_view raw);

}  // namespace brivel::app
