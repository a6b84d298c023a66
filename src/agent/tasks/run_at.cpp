/*
 * Turns a text giving a moment, either an ISO 8601 date and time or "in N units", into
 * milliseconds since the epoch, and formats such a moment back. The parser alone accepts moments
 * in the past or beyond the horizon; the checked form runs it and turns an unreadable, past or too
 * distant moment into an error text. The caller passes the current time in, so no clock is read
 * here.
 */
#include "agent/tasks/run_at.hpp"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/iso8601.hpp"

namespace brivel::agent {
namespace {

// The length test comes first because it makes the fixed positions valid to read:
// "2030-01-02T03:04:05Z" is exactly 20 characters, with the zone at index 19.
bool isPlainInternetDateTime(std::string_view text) {
  // "yyyy-mm-ddThh:mm:ss" then a zone; the shared parser also takes fractions, which are not
  // accepted here.
  return text.size() >= 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
         text[13] == ':' && text[16] == ':' && text[19] != '.';
}

std::string_view trimSpaceSeparatorsAndTabs(std::string_view text) {
  // The space separators of Unicode besides the ASCII space, in UTF-8.
  static constexpr std::string_view kSeparators[] = {
      " ", "\t", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
      "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  bool trimmed = true;
  // Removing one separator can expose a different one, so passes repeat until one removes nothing.
  while (trimmed) {
    trimmed = false;
    for (const auto separator : kSeparators) {
      if (text.starts_with(separator)) {
        text.remove_prefix(separator.size());
        trimmed = true;
      }
      if (text.ends_with(separator)) {
        text.remove_suffix(separator.size());
        trimmed = true;
      }
    }
  }
  return text;
}

std::optional<double> unitSeconds(std::string_view unit) {
  static constexpr std::pair<std::string_view, double> kUnits[] = {
      {"second", 1}, {"seconds", 1}, {"minute", 60}, {"minutes", 60},
      {"hour", 3600}, {"hours", 3600}, {"day", 86400}, {"days", 86400}};
  for (const auto& entry : kUnits) {
    if (entry.first == unit) return entry.second;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> parseRunAt(std::string_view text, int64_t nowMs) {
  if (isPlainInternetDateTime(text)) {
    if (const auto instant = platform::parseIso8601(text)) return instant;
  }
  // Only ASCII letters can match below, so folding ASCII is the whole of lower-casing here.
  std::string lowered(text);
  for (auto& character : lowered) {
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  }
  auto rest = trimSpaceSeparatorsAndTabs(lowered);
  if (!rest.starts_with("in ")) return std::nullopt;
  rest.remove_prefix(3);
  const auto space = rest.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto number = rest.substr(0, space);
  const auto unit = rest.substr(space + 1);
  // Exactly one space may stand on each side of the number: "in  5 minutes" leaves the number
  // empty, and "in 5  minutes" leaves a space in the unit.
  if (number.empty() || unit.find(' ') != std::string_view::npos) return std::nullopt;
  const auto factor = unitSeconds(unit);
  if (!factor) return std::nullopt;
  const std::string numberText(number);
  char* end = nullptr;
  const double count = std::strtod(numberText.c_str(), &end);
  // The whole word must be a number, so "5x" is refused while "1.5" passes: "in 1.5 hours" gives
  // 1.5 * 3600 * 1000 = 5400000 ms.
  if (end != numberText.c_str() + numberText.size()) return std::nullopt;
  const double offsetMs = count * *factor * 1000.0;
  // strtod also reads "inf" and "nan"; a NaN would otherwise come out of fmin as the bound.
  if (!std::isfinite(offsetMs)) return std::nullopt;
  // Anything beyond the horizon is held just past it, where the tools refuse it, so that no
  // model-given number can overflow the clock.
  const double bound = static_cast<double>(kMaxScheduleAheadMs + 1);
  return nowMs + static_cast<int64_t>(std::fmax(-bound, std::fmin(bound, offsetMs)));
}

std::variant<int64_t, std::string> checkedRunAt(const std::string& text, int64_t nowMs) {
  const auto fireAt = parseRunAt(text, nowMs);
  if (!fireAt) {
    return "Error: could not parse run_at \"" + text +
           "\". Use ISO 8601 or \"in N minutes/hours/days\".";
  }
  // "in 0 minutes" yields nowMs itself and is refused here, as are negative counts.
  if (*fireAt <= nowMs) return std::string("Error: run_at must be in the future.");
  if (*fireAt - nowMs > kMaxScheduleAheadMs) {
    return std::string("Error: run_at must be at most 366 days ahead.");
  }
  return *fireAt;
}

std::string formatDate(int64_t millisecondsSinceEpoch) {
  return platform::formatIso8601Seconds(millisecondsSinceEpoch);
}

}  // namespace brivel::agent
