#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brivel::platform {

/// "2026-12-13T07:40:57.123Z": UTC, Gregorian calendar, millisecond precision.
[[nodiscard]] std::string formatIso8601(int64_t millisecondsSinceEpoch);
/// "2026-12-13T07:40:57Z": the same without fractional seconds.
[[nodiscard]] std::string formatIso8601Seconds(int64_t millisecondsSinceEpoch);
/// Appends formatIso8601Seconds' text to `out`, for writers that would only copy it there.
void appendIso8601Seconds(std::string& out, int64_t millisecondsSinceEpoch);
/// Reads an ISO 8601 date-time with "Z" or a "+hh:mm" offset and optional fractional seconds;
/// nullopt when the text is not one.
[[nodiscard]] std::optional<int64_t> parseIso8601(std::string_view text);
/// parseIso8601 of exactly formatIso8601Seconds' form, "2026-12-13T07:40:57Z" (a valid date,
/// upper-case letters); nothing for any other text, however parseIso8601 would read it.
[[nodiscard]] std::optional<int64_t> parseIso8601Seconds(std::string_view text);

}  // namespace brivel::platform
