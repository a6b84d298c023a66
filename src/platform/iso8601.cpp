#include "platform/iso8601.hpp"

#include <array>

#include <fmt/format.h>

namespace brivel::platform {
namespace {

constexpr int64_t kMillisecondsPerSecond = 1000;
constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kMillisecondsPerDay = kSecondsPerDay * kMillisecondsPerSecond;
// An expanded year has at least four digits. Nine digits (below 10^9 years, about 3.7 * 10^11
// days or 3.2 * 10^16 seconds) keep every step in int64 but the last one to milliseconds,
// which is checked.
constexpr std::size_t kMinExpandedYearDigits = 4;
constexpr std::size_t kMaxExpandedYearDigits = 9;
// "+123456789-12-31T23:59:59.999Z"
constexpr std::size_t kLongestText = 30;

struct CivilDate {
  int64_t year = 0;
  int64_t month = 0;  // 1...12
  int64_t day = 0;    // 1...31
};

int64_t floorDivide(int64_t dividend, int64_t divisor) {
  const int64_t quotient = dividend / divisor;
  return (dividend % divisor != 0 && (dividend < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Howard Hinnant's days-from-civil and its inverse: the proleptic Gregorian calendar with
// 400-year eras, exact for every year the inputs can reach.
int64_t daysFromCivil(CivilDate date) {
  const int64_t year = date.month <= 2 ? date.year - 1 : date.year;
  const int64_t era = floorDivide(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t shiftedMonth = date.month > 2 ? date.month - 3 : date.month + 9;
  const int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + date.day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146'097 + dayOfEra - 719'468;
}

CivilDate civilFromDays(int64_t days) {
  days += 719'468;
  const int64_t era = floorDivide(days, 146'097);
  const int64_t dayOfEra = days - era * 146'097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool isLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int64_t daysInMonth(int64_t year, int64_t month) {
  constexpr int64_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  return kDays[month - 1];
}

// Years 0...9999 take four digits; others carry a sign, the expanded form ISO 8601 allows.
void appendYear(std::string& text, int64_t year) {
  if (year >= 0 && year <= 9999) {
    char digits[4] = {};
    for (auto index = sizeof digits; index-- > 0; year /= 10) {
      digits[index] = static_cast<char>('0' + year % 10);
    }
    text.append(digits, sizeof digits);
    return;
  }
  text += fmt::format("{}{:04}", year < 0 ? '-' : '+', year < 0 ? -year : year);
}

void appendDateTime(std::string& text, int64_t millisecondsSinceEpoch, bool withFraction) {
  // Quotient and remainder rather than days * kMillisecondsPerDay, which overflows for the
  // earliest representable times.
  int64_t days = millisecondsSinceEpoch / kMillisecondsPerDay;
  int64_t millisecondOfDay = millisecondsSinceEpoch % kMillisecondsPerDay;
  if (millisecondOfDay < 0) {
    millisecondOfDay += kMillisecondsPerDay;
    --days;
  }
  const auto date = civilFromDays(days);
  const int64_t secondOfDay = millisecondOfDay / kMillisecondsPerSecond;
  // Written digit by digit: every stored and published event carries a date, and a general
  // formatter costs many times what the digits do.
  text.reserve(text.size() + kLongestText);
  appendYear(text, date.year);
  const auto appendDigits = [&text](char separator, int64_t value, int count) {
    text += separator;
    char digits[3] = {};
    for (int index = count; index-- > 0; value /= 10) {
      digits[index] = static_cast<char>('0' + value % 10);
    }
    text.append(digits, static_cast<std::size_t>(count));
  };
  appendDigits('-', date.month, 2);
  appendDigits('-', date.day, 2);
  appendDigits('T', secondOfDay / 3600, 2);
  appendDigits(':', secondOfDay / 60 % 60, 2);
  appendDigits(':', secondOfDay % 60, 2);
  if (withFraction) appendDigits('.', millisecondOfDay % kMillisecondsPerSecond, 3);
  text += 'Z';
}

std::string formatDateTime(int64_t millisecondsSinceEpoch, bool withFraction) {
  std::string text;
  appendDateTime(text, millisecondsSinceEpoch, withFraction);
  return text;
}

// A cursor over the text being parsed; every reader fails softly by returning nullopt.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  [[nodiscard]] bool isAtEnd() const { return text_.empty(); }

  bool consume(char expected) {
    if (text_.empty() || text_.front() != expected) return false;
    text_.remove_prefix(1);
    return true;
  }

  // Exactly `count` decimal digits.
  std::optional<int64_t> digits(int count) {
    if (text_.size() < static_cast<std::size_t>(count)) return std::nullopt;
    int64_t value = 0;
    for (int index = 0; index < count; ++index) {
      const char character = text_[static_cast<std::size_t>(index)];
      if (character < '0' || character > '9') return std::nullopt;
      value = value * 10 + (character - '0');
    }
    text_.remove_prefix(static_cast<std::size_t>(count));
    return value;
  }

  // As many digits as follow, when their number is within [minCount, maxCount].
  std::optional<int64_t> digitRun(std::size_t minCount, std::size_t maxCount) {
    std::size_t count = 0;
    while (count < text_.size() && text_[count] >= '0' && text_[count] <= '9') ++count;
    if (count < minCount || count > maxCount) return std::nullopt;
    return digits(static_cast<int>(count));
  }

  // A fraction of a second as whole milliseconds; digits past the third are cut off.
  std::optional<int64_t> fractionMilliseconds() {
    int64_t milliseconds = 0;
    int count = 0;
    while (!text_.empty() && text_.front() >= '0' && text_.front() <= '9') {
      if (count < 3) milliseconds = milliseconds * 10 + (text_.front() - '0');
      ++count;
      text_.remove_prefix(1);
    }
    if (count == 0) return std::nullopt;
    for (; count < 3; ++count) milliseconds *= 10;
    return milliseconds;
  }

 private:
  std::string_view text_;
};

std::optional<int64_t> readYear(Reader& reader) {
  int64_t sign = 1;
  if (reader.consume('-')) {
    sign = -1;
  } else if (!reader.consume('+')) {
    return reader.digits(4);
  }
  const auto year = reader.digitRun(kMinExpandedYearDigits, kMaxExpandedYearDigits);
  if (!year) return std::nullopt;
  return sign * *year;
}

// The offset east of UTC in seconds: "Z", or "+hh:mm" / "-hh:mm".
std::optional<int64_t> readOffsetSeconds(Reader& reader) {
  if (reader.consume('Z') || reader.consume('z')) return 0;
  int64_t sign = 0;
  if (reader.consume('+')) {
    sign = 1;
  } else if (reader.consume('-')) {
    sign = -1;
  } else {
    return std::nullopt;
  }
  const auto hours = reader.digits(2);
  if (!hours || !reader.consume(':')) return std::nullopt;
  const auto minutes = reader.digits(2);
  if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  return sign * (*hours * 3600 + *minutes * 60);
}

}  // namespace

std::string formatIso8601(int64_t millisecondsSinceEpoch) {
  return formatDateTime(millisecondsSinceEpoch, true);
}

std::string formatIso8601Seconds(int64_t millisecondsSinceEpoch) {
  return formatDateTime(millisecondsSinceEpoch, false);
}

void appendIso8601Seconds(std::string& out, int64_t millisecondsSinceEpoch) {
  appendDateTime(out, millisecondsSinceEpoch, false);
}

std::optional<int64_t> parseIso8601Seconds(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  if (text.size() != kShape.size()) return std::nullopt;
  std::array<int64_t, 14> digits{};
  std::size_t count = 0;
  for (std::size_t place = 0; place < kShape.size(); ++place) {
    const char byte = text[place];
    if (kShape[place] != '0') {
      if (byte != kShape[place]) return std::nullopt;
    } else if (byte >= '0' && byte <= '9') {
      digits[count++] = byte - '0';
    } else {
      return std::nullopt;
    }
  }
  const auto number = [&digits](std::size_t first, std::size_t length) {
    int64_t value = 0;
    for (std::size_t place = first; place < first + length; ++place) {
      value = value * 10 + digits[place];
    }
    return value;
  };
  const auto year = number(0, 4);
  const auto month = number(4, 2);
  const auto day = number(6, 2);
  const auto hour = number(8, 2);
  const auto minute = number(10, 2);
  const auto second = number(12, 2);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  const int64_t seconds =
      daysFromCivil({year, month, day}) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  return seconds * kMillisecondsPerSecond;
}

std::optional<int64_t> parseIso8601(std::string_view text) {
  // Stored documents hold this form by the ten thousand (an index holds one an entry); any
  // text it does not take goes through the general reader, which refuses what it refuses.
  if (auto time = parseIso8601Seconds(text)) return time;
  Reader reader(text);
  const auto year = readYear(reader);
  if (!year || !reader.consume('-')) return std::nullopt;
  const auto month = reader.digits(2);
  if (!month || !reader.consume('-')) return std::nullopt;
  const auto day = reader.digits(2);
  if (!day || !(reader.consume('T') || reader.consume('t'))) return std::nullopt;
  const auto hour = reader.digits(2);
  if (!hour || !reader.consume(':')) return std::nullopt;
  const auto minute = reader.digits(2);
  if (!minute || !reader.consume(':')) return std::nullopt;
  const auto second = reader.digits(2);
  if (!second) return std::nullopt;
  int64_t millisecond = 0;
  if (reader.consume('.')) {
    const auto fraction = reader.fractionMilliseconds();
    if (!fraction) return std::nullopt;
    millisecond = *fraction;
  }
  const auto offsetSeconds = readOffsetSeconds(reader);
  if (!offsetSeconds || !reader.isAtEnd()) return std::nullopt;

  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month)) {
    return std::nullopt;
  }
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;

  const int64_t days = daysFromCivil({*year, *month, *day});
  const int64_t seconds =
      days * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second - *offsetSeconds;
  // Before the epoch the fraction is borrowed from the next whole second, so the earliest
  // representable millisecond does not overflow on the way.
  int64_t wholeSeconds = seconds;
  int64_t fraction = millisecond;
  if (wholeSeconds < 0 && fraction > 0) {
    ++wholeSeconds;
    fraction -= kMillisecondsPerSecond;
  }
  int64_t milliseconds = 0;
  if (__builtin_mul_overflow(wholeSeconds, kMillisecondsPerSecond, &milliseconds) ||
      __builtin_add_overflow(milliseconds, fraction, &milliseconds)) {
    return std::nullopt;
  }
  return milliseconds;
}

}  // namespace brivel::platform
