#include "chat/view/visible_line.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <utf8proc.h>

#include <QChar>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "chat/cards/tool_card_metrics.hpp"
#include "chat/text/bidi_turns.hpp"
#include "chat/text/engine_text.hpp"

namespace brivel::chat {
namespace {

enum class PieceDirection { leftToRight, rightToLeft };

constexpr QChar kLeftToRightOverride = QChar(0x202D);
constexpr QChar kRightToLeftOverride = QChar(0x202E);
constexpr QChar kPopDirectionalFormatting = QChar(0x202C);
constexpr QChar kLeftToRightMark = QChar(0x200E);
constexpr QChar kRightToLeftMark = QChar(0x200F);
constexpr QChar kArabicLetterMark = QChar(0x061C);
// Where the engine sets a line's tab stops when it is given none.
constexpr double kTabStopDistance = 80;
// A run of characters that draw nothing keeps this many at each end: more than the engine joins
// to one character, so the text beside the run is given the same as beside the whole run (an
// Arabic letter on either side joins across it either way).
constexpr std::size_t kBlankRunEnd = 24;
// How far, in UTF-16 units, a cut can change the shaping beside it: two of the longest clusters.
constexpr qsizetype kCutMargin = 4 * kMaxJoinedCodePoints;
constexpr qsizetype kFirstPieceLength = 64;
// Points kept past twice the reach.
constexpr double kReachAllowance = 32;
constexpr std::size_t kFirstReadBytes = 4096;
// Enough characters before a stretch for the engine's preparation to treat the stretch as it
// treats it in the whole text: more than it joins to one character.
constexpr qsizetype kPreparationContext = 4 * kMaxJoinedCodePoints;

constexpr std::string_view kZeroWidthSpaceInUtf8 = "\u200B";
// The longest run of characters the engine joins to one letter.
constexpr auto kJoinedBound = static_cast<std::size_t>(kMaxJoinedCodePoints);

// What a character is to the runs of characters that draw nothing.
struct CharacterKind {
  // Whether the engine joins it to the letter before it without a place of its own: a mark, a
  // format character, or a control character but the tab, which it is given as a word joiner.
  bool takesNoRoom = false;
  // Whether it draws nothing and leaves what it stands between drawn as beside any shorter run
  // of such characters, wherever it stands: a control character but the tab, or a
  // default-ignorable mark or format character (joiners, direction marks, soft hyphens,
  // selectors, tags) that does not embed, override or isolate. The fillers of Hangul,
  // default-ignorable but letters, are not: the engine builds syllables of them.
  bool isBlank = false;
};

CharacterKind kindOf(char32_t code) {
  if (code == U'\t') return {};
  const auto category = QChar::category(code);
  if (category == QChar::Other_Control) return {true, true};
  const bool takesNoRoom = category == QChar::Mark_NonSpacing ||
                           category == QChar::Mark_Enclosing || category == QChar::Other_Format;
  if (!takesNoRoom) return {};
  return {true, !isExplicitBidiFormatting(QChar::direction(code)) &&
                    u_hasBinaryProperty(static_cast<UChar32>(code),
                                        UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0};
}

// Reads a UTF-8 line a character at a time, telling which characters draw nothing: those blank
// by their kind, and any that takes no room past the longest run the engine joins to one
// letter, which it turns into a zero-width space.
class BlankScanner {
 public:
  explicit BlankScanner(std::string_view text) : text_(text) {}

  [[nodiscard]] bool atEnd() const { return at_ >= text_.size(); }
  [[nodiscard]] std::size_t at() const { return at_; }
  // Whether the engine turns the character at the scanner's place into a zero-width space, if
  // it takes no room.
  [[nodiscard]] bool isPastJoinedBound() const { return noRoom_ >= kJoinedBound; }

  // The character at the scanner's place, which is not the end: its bytes and kind, blank
  // where it stands.
  [[nodiscard]] std::pair<std::size_t, CharacterKind> peek() {
    const auto first = static_cast<unsigned char>(text_[at_]);
    if (first < 0x80) {
      const bool isControl = (first < 0x20 && first != '\t') || first == 0x7F;
      return {1, {isControl, isControl}};
    }
    char32_t code = 0;
    std::size_t length = 2;
    const auto second =
        at_ + 1 < text_.size() ? static_cast<unsigned char>(text_[at_ + 1]) : 0U;
    // Two bytes, as most letters of alphabets past Latin take, decoded in place.
    if (first >= 0xC2 && first <= 0xDF && (second & 0xC0U) == 0x80U) {
      code = ((first & 0x1FU) << 6) | (second & 0x3FU);
    } else {
      utf8proc_int32_t decoded = 0;
      const auto decodedLength =
          utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text_.data() + at_),
                           static_cast<utf8proc_ssize_t>(text_.size() - at_), &decoded);
      // A byte that starts no character is decoded as a replacement character, which takes
      // room.
      if (decodedLength <= 0) return {1, {}};
      code = static_cast<char32_t>(decoded);
      length = static_cast<std::size_t>(decodedLength);
    }
    // Text repeats its characters: their kinds are kept in a small table.
    auto& entry = kinds_.at(code % kinds_.size());
    if (entry.code != code) entry = {code, kindOf(code)};
    auto kind = entry.kind;
    kind.isBlank = kind.isBlank || (kind.takesNoRoom && isPastJoinedBound());
    return {length, kind};
  }

  void advance(std::size_t length, const CharacterKind& kind) {
    at_ += length;
    // Counting past the bound changes nothing.
    noRoom_ = kind.takesNoRoom ? std::min(noRoom_ + 1, kJoinedBound) : 0;
  }

  // Past the joined bound, where every character that takes no room is blank, passes over the
  // bytes that repeat the last `period` bytes read, as long as they repeat them; returns how
  // many whole periods it passed. The repeated characters are what was read, so blank.
  std::size_t skipRepeats(std::size_t period) {
    if (period == 0 || period > at_ || !isPastJoinedBound()) return 0;
    std::size_t periods = 0;
    for (std::size_t chunk = kRepeatChunk; chunk > 0;) {
      const auto bytes = chunk * period;
      if (at_ + bytes <= text_.size() &&
          std::memcmp(text_.data() + at_, text_.data() + at_ - period, bytes) == 0) {
        at_ += bytes;
        periods += chunk;
      } else {
        chunk /= 2;
      }
    }
    return periods;
  }

 private:
  // The most periods compared at once.
  static constexpr std::size_t kRepeatChunk = 1024;

  struct KindEntry {
    char32_t code = U'\0';
    CharacterKind kind;
  };

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t noRoom_ = 0;
  std::array<KindEntry, 64> kinds_{};
};

// Reads a UTF-8 line with every run of characters that draw nothing cut to its two ends, as far
// as it is asked to: the engine draws the same from what is kept, and it is read in time that
// does not grow with the runs. Characters the engine would turn into zero-width spaces are kept
// as such, so that what is kept reads as the engine reads it wherever a run is cut.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text), scanner_(text) {}

  [[nodiscard]] const std::string& kept() const { return kept_; }
  [[nodiscard]] bool isWhole() const { return scanner_.atEnd(); }

  // Reads on until `limit` bytes are kept, or to the line's end.
  void readTo(std::size_t limit) {
    auto spanStart = scanner_.at();
    const auto keepSpan = [&] { kept_.append(text_.substr(spanStart, scanner_.at() - spanStart)); };
    while (!scanner_.atEnd() && kept_.size() + (scanner_.at() - spanStart) < limit) {
      auto [length, kind] = scanner_.peek();
      if (!kind.isBlank) {
        scanner_.advance(length, kind);
        continue;
      }
      keepSpan();
      passBlankRun(length, kind);
      spanStart = scanner_.at();
    }
    keepSpan();
  }

 private:
  // Passes over the run of characters that draw nothing at the scanner's place, whose first
  // character is `length` bytes of `kind`, keeping its first and last characters. Past its
  // first characters, the run is past the joined bound, so what is kept of the repeats passed
  // over and of its end is that many zero-width spaces: the character after the run then
  // follows a space, as in the whole line, and is not joined to the run.
  void passBlankRun(std::size_t length, CharacterKind kind) {
    std::size_t count = 0;
    // The starts of the last characters read one by one, for the repeats of the last few.
    std::array<std::size_t, 4> starts{};
    std::size_t reads = 0;
    for (;;) {
      if (count < kBlankRunEnd) {
        if (scanner_.isPastJoinedBound()) {
          kept_.append(kZeroWidthSpaceInUtf8);
        } else {
          kept_.append(text_.substr(scanner_.at(), length));
        }
      }
      starts.at(reads % starts.size()) = scanner_.at();
      ++reads;
      ++count;
      scanner_.advance(length, kind);
      // The run repeats what it read: a character, or a few in turn.
      for (std::size_t last = 1; last <= std::min(reads, starts.size()); ++last) {
        const auto period = scanner_.at() - starts.at((reads - last) % starts.size());
        if (const auto periods = scanner_.skipRepeats(period); periods > 0) {
          const auto skipped = periods * last;
          for (auto index = count; index < std::min(count + skipped, kBlankRunEnd); ++index) {
            kept_.append(kZeroWidthSpaceInUtf8);
          }
          count += skipped;
          break;
        }
      }
      if (scanner_.atEnd()) break;
      std::tie(length, kind) = scanner_.peek();
      if (!kind.isBlank) break;
    }
    const auto past = count - std::min(count, kBlankRunEnd);
    for (std::size_t index = 0; index < std::min(past, kBlankRunEnd); ++index) {
      kept_.append(kZeroWidthSpaceInUtf8);
    }
  }

  std::string_view text_;
  BlankScanner scanner_;
  std::string kept_;
};

QString engineString(QStringView text) {
  const auto prepared = engineText(
      {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())});
  return QString(reinterpret_cast<const QChar*>(prepared.data()),
                 static_cast<qsizetype>(prepared.size()));
}

QString decoded(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The stretch [from, to) of `text` as the engine is given it within the whole text.
QString engineSlice(const QString& text, qsizetype from, qsizetype to) {
  auto start = std::max<qsizetype>(0, from - kPreparationContext);
  if (start > 0 && text[start].isLowSurrogate()) --start;
  return engineString(QStringView(text).sliced(start, to - start)).sliced(from - start);
}

// Turns the control characters of `text` but the tab into word joiners, as the engine's
// preparation does: the bidi classes the engine resolves, in one quick pass where the whole
// preparation would cost several times that on a long line.
void joinControls(QString& text) {
  for (auto& unit : text) {
    const auto code = unit.unicode();
    if ((code < 0x20 && code != u'\t') || (code >= 0x7F && code <= 0x9F)) unit = QChar(0x2060);
  }
}

// The code point at `index` and the units it takes.
std::pair<char32_t, qsizetype> codeAt(const QString& text, qsizetype index) {
  if (text[index].isHighSurrogate() && index + 1 < text.size() &&
      text[index + 1].isLowSurrogate()) {
    return {QChar::surrogateToUcs4(text[index], text[index + 1]), 2};
  }
  return {text[index].unicode(), 1};
}

struct BidiCloser {
  void operator()(UBiDi* bidi) const noexcept { ubidi_close(bidi); }
};

// The bidi classes of a text's characters, the last ones looked up kept in a small table: a
// long line repeats its characters.
class BidiClasses {
 public:
  [[nodiscard]] QChar::Direction of(char32_t code) {
    auto& entry = entries_.at(code % entries_.size());
    if (entry.code != code) entry = {code, QChar::direction(code)};
    return entry.direction;
  }

 private:
  struct Entry {
    char32_t code = U'\0';
    QChar::Direction direction = QChar::DirBN;
  };
  std::array<Entry, 256> entries_{};
};

// A stretch of the line's text, in UTF-16 units.
struct LineRange {
  qsizetype from = 0;
  qsizetype to = 0;
};

bool isStrong(QChar::Direction direction) {
  return direction == QChar::DirL || direction == QChar::DirR || direction == QChar::DirAL;
}

// A mark that draws nothing and is of the strong bidi class `direction`.
QChar markOf(QChar::Direction direction) {
  switch (direction) {
    case QChar::DirL:
      return kLeftToRightMark;
    case QChar::DirAL:
      return kArabicLetterMark;
    default:
      return kRightToLeftMark;
  }
}

// What stands for the left-out stretch [from, to) so that the text around it keeps its levels:
// marks of its first and last strong classes, with its embeddings and isolates between them
// where it `mayEmbed`.
void appendStandIn(QString& result, const QString& text, qsizetype from, qsizetype to,
                   bool mayEmbed) {
  std::optional<QChar::Direction> first;
  for (qsizetype index = from; index < to && (mayEmbed || !first);) {
    const auto [code, units] = codeAt(text, index);
    const auto direction = QChar::direction(code);
    if (!first && isStrong(direction)) {
      first = direction;
      result += markOf(direction);
    }
    if (isExplicitBidiFormatting(direction)) result += text[index];
    index += units;
  }
  for (qsizetype index = to - 1; first && index >= from; --index) {
    char32_t code = text[index].unicode();
    if (text[index].isLowSurrogate() && index > from && text[index - 1].isHighSurrogate()) {
      code = QChar::surrogateToUcs4(text[index - 1], text[index]);
      --index;
    }
    if (const auto direction = QChar::direction(code); isStrong(direction)) {
      result += markOf(direction);
      break;
    }
  }
}

// The text of `ranges` in their logical order, prepared for the engine, what lies between them
// stood in for, after a mark of the paragraph's direction, which the engine would otherwise take
// from the first strong character of what is kept.
QString assembled(const QString& text, std::vector<LineRange> ranges, bool isRightToLeft) {
  std::sort(ranges.begin(), ranges.end(),
            [](const LineRange& left, const LineRange& right) { return left.from < right.from; });
  QString result(isRightToLeft ? kRightToLeftMark : kLeftToRightMark);
  qsizetype at = 0;
  for (const auto& range : ranges) {
    if (range.from > at) appendStandIn(result, text, at, range.from, true);
    const auto from = std::max(at, range.from);
    if (range.to > from) result += engineSlice(text, from, range.to);
    at = std::max(at, range.to);
  }
  if (at < text.size()) appendStandIn(result, text, at, text.size(), true);
  return result;
}

// Finds the stretches of a line that reach from the pen into a reach, in visual order, by
// measuring each piece on its own: an estimate of where the line's pieces fall, which the reach
// is made wider than the points drawn to allow for.
class PieceCutter {
 public:
  // `text` is borrowed for the cutter's life. `marksDirection` measures each piece prepared for
  // the engine and with its direction fixed, for a text not prepared whole, whose pieces' own
  // characters would not give their direction.
  PieceCutter(const QString& text, const QFontMetricsF& metrics, double reach, qsizetype budget,
              bool marksDirection)
      : text_(text),
        metrics_(metrics),
        reach_(reach),
        budget_(budget),
        marksDirection_(marksDirection) {}

  [[nodiscard]] bool isFull() const { return x_ >= reach_; }
  [[nodiscard]] const std::vector<LineRange>& ranges() const { return ranges_; }

  // Lays out [from, to), which runs left to right, tabs included. `isEnd` tells whether the
  // text's run ends at `to`, or goes on past what was read. Answers false when more must be
  // read to fill the reach.
  bool leftToRight(qsizetype from, qsizetype to, bool isEnd) {
    while (from < to && !isFull()) {
      const auto* begin = text_.constData();
      const auto tab = std::find(begin + from, begin + to, QChar(u'\t')) - begin;
      if (tab == to) return forward(from, to, isEnd);
      if (tab > from) forward(from, tab, true);
      if (isFull()) break;
      // A tab takes the line to its next stop, counted from the line's start.
      x_ = (std::floor(x_ / kTabStopDistance) + 1) * kTabStopDistance;
      place(tab, tab + 1, 0);
      from = tab + 1;
    }
    return true;
  }

  // Lays out [from, to), a whole run right to left: its logical end stands at its left.
  void rightToLeft(qsizetype from, qsizetype to) {
    const double remaining = reach_ - x_;
    const auto allowed = std::max(budget_ - shaped_, kFirstPieceLength);
    for (auto length = std::min(kFirstPieceLength, allowed);;
         length = std::min(2 * length, allowed)) {
      auto start = std::max(from, to - length);
      if (start > from && text_[start].isLowSurrogate()) --start;
      if (start == from) return place(from, to, widthOf(from, to, PieceDirection::rightToLeft));
      auto sure = start + kCutMargin;
      if (sure < to && text_[sure].isLowSurrogate()) ++sure;
      if (length == allowed || fills(sure, to, PieceDirection::rightToLeft, remaining)) {
        return placeLast(start, to);
      }
    }
  }

  // Lays out the runs of the whole text in visual order, as the bidi algorithm turns them in a
  // paragraph of the given direction.
  void visualRuns(bool isRightToLeft) {
    UErrorCode error = U_ZERO_ERROR;
    const std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_open());
    if (bidi && text_.size() < INT_MAX) {
      ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(text_.utf16()),
                    static_cast<int32_t>(text_.size()), isRightToLeft ? 1 : 0, nullptr, &error);
    }
    const auto count = bidi && U_SUCCESS(error) ? ubidi_countRuns(bidi.get(), &error) : -1;
    if (count < 0 || U_FAILURE(error)) {
      leftToRight(0, text_.size(), true);
      return;
    }
    for (int32_t run = 0; run < count && !isFull(); ++run) {
      int32_t start = 0;
      int32_t length = 0;
      if (ubidi_getVisualRun(bidi.get(), run, &start, &length) == UBIDI_RTL) {
        rightToLeft(start, start + length);
      } else {
        leftToRight(start, start + length, true);
      }
    }
  }

 private:
  [[nodiscard]] double widthOf(qsizetype from, qsizetype to, PieceDirection direction) const {
    if (to <= from) return 0;
    auto piece = marksDirection_ ? engineString(QStringView(text_).sliced(from, to - from))
                                 : text_.mid(from, to - from);
    if (marksDirection_) {
      const auto override =
          direction == PieceDirection::leftToRight ? kLeftToRightOverride : kRightToLeftOverride;
      piece = override + piece + kPopDirectionalFormatting;
    }
    return metrics_.horizontalAdvance(piece);
  }

  // Whether a piece fills `remaining` with what lies in [sureFrom, sureTo), which its cut does not
  // reach.
  [[nodiscard]] bool fills(qsizetype sureFrom, qsizetype sureTo, PieceDirection direction,
                           double remaining) const {
    return widthOf(sureFrom, sureTo, direction) >= remaining;
  }

  bool forward(qsizetype from, qsizetype to, bool isEnd) {
    const double remaining = reach_ - x_;
    const auto allowed = std::max(budget_ - shaped_, kFirstPieceLength);
    for (auto length = std::min(kFirstPieceLength, allowed);;
         length = std::min(2 * length, allowed)) {
      auto end = std::min(to, from + length);
      if (end < to && text_[end].isLowSurrogate()) ++end;
      if (end == to && isEnd) {
        place(from, to, widthOf(from, to, PieceDirection::leftToRight));
        return true;
      }
      const bool isLongest = length == allowed;
      if (end == to && !isLongest) return false;
      auto sure = end - kCutMargin;
      if (sure > from && text_[sure].isLowSurrogate()) --sure;
      if (isLongest || fills(from, sure, PieceDirection::leftToRight, remaining)) {
        placeLast(from, end);
        return true;
      }
    }
  }

  void place(qsizetype from, qsizetype to, double width) {
    if (to <= from) return;
    ranges_.push_back({from, to});
    x_ += width;
    shaped_ += to - from;
  }

  // A piece that reaches the reach: nothing after it shows.
  void placeLast(qsizetype from, qsizetype to) {
    ranges_.push_back({from, to});
    x_ = reach_;
    shaped_ += to - from;
  }

  const QString& text_;
  const QFontMetricsF& metrics_;
  double reach_;
  // The most units of the text measured for the line's pieces: past it a piece is cut unmeasured.
  qsizetype budget_;
  bool marksDirection_;
  double x_ = 0;
  qsizetype shaped_ = 0;
  std::vector<LineRange> ranges_;
};

// Whether a strong left-to-right character stands in [0, end).
bool hasLeftToRight(const QString& text, qsizetype end) {
  for (qsizetype index = 0; index < end;) {
    const auto [code, units] = codeAt(text, index);
    if (QChar::direction(code) == QChar::DirL) return true;
    index += units;
  }
  return false;
}

// Where a stretch of `text`, a line's start, may end so that the bidi algorithm sets it as it
// sets it in the whole line and everything after it shows to its right: after its last
// left-to-right letter, which stands at the paragraph's level when the paragraph is set left to
// right and nothing before it embeds, overrides or isolates. Nothing when the line must be read
// whole to be set; 0 when no such letter is read.
std::optional<qsizetype> windowEnd(const QString& text, Qt::LayoutDirection direction) {
  if (direction == Qt::RightToLeft) return std::nullopt;
  bool isStrongSeen = false;
  qsizetype end = 0;
  BidiClasses classes;
  for (qsizetype index = 0; index < text.size();) {
    const auto [code, units] = codeAt(text, index);
    const auto bidiClass = classes.of(code);
    if (isExplicitBidiFormatting(bidiClass)) return std::nullopt;
    // The paragraph takes the direction of its first letter that has one.
    if (!isStrongSeen && isStrong(bidiClass)) {
      isStrongSeen = true;
      if (direction == Qt::LayoutDirectionAuto && bidiClass != QChar::DirL) return std::nullopt;
    }
    index += units;
    if (bidiClass == QChar::DirL) end = index;
  }
  return end;
}

// `text`, a whole line, with the middle of each long stretch of it left out and stood in for,
// when it is a paragraph set left to right without embeddings, overrides or isolates (as
// windowEnd tells one); else nothing. The bidi algorithm sets what stays as in the whole text:
// the characters at each end of a stretch keep what stands beside them, and the stand-in the
// direction of what is left out. And what is left out does not show: between two left-to-right
// letters, the text lies at the paragraph's level save for one run turned whole, from its first
// right-to-left letter or Arabic number to its last such letter or number, so that a stretch
// before or after that run shows from its start, and that run from its end, as far as its
// `kept` units reach.
std::optional<QString> withLongStretchesCut(const QString& text, Qt::LayoutDirection direction,
                                           qsizetype kept) {
  if (direction == Qt::RightToLeft) return std::nullopt;
  QString result;
  const auto appendStretch = [&](qsizetype from, qsizetype to) {
    if (to - from <= 2 * kept) {
      result += QStringView(text).sliced(from, to - from);
      return;
    }
    auto headEnd = from + kept;
    if (text[headEnd].isLowSurrogate()) ++headEnd;
    auto tailStart = to - kept;
    if (text[tailStart].isLowSurrogate()) --tailStart;
    result += QStringView(text).sliced(from, headEnd - from);
    appendStandIn(result, text, headEnd, tailStart, false);
    result += QStringView(text).sliced(tailStart, to - tailStart);
  };
  // The stretch since the last left-to-right letter, and its turned run, if it has one.
  // A flag beside the turned run's start rather than an optional start: GCC's optimiser takes
  // the optional's value for one read uninitialised.
  qsizetype stretchStart = 0;
  bool isTurned = false;
  qsizetype turnedStart = 0;
  qsizetype turnedEnd = 0;
  const auto appendBetweenLetters = [&](qsizetype end) {
    if (isTurned) {
      appendStretch(stretchStart, turnedStart);
      appendStretch(turnedStart, turnedEnd);
      appendStretch(turnedEnd, end);
    } else {
      appendStretch(stretchStart, end);
    }
    isTurned = false;
  };
  bool isStrongSeen = false;
  BidiClasses classes;
  for (qsizetype index = 0; index < text.size();) {
    const auto [code, units] = codeAt(text, index);
    const auto bidiClass = classes.of(code);
    if (isExplicitBidiFormatting(bidiClass)) return std::nullopt;
    if (!isStrongSeen && isStrong(bidiClass)) {
      isStrongSeen = true;
      if (direction == Qt::LayoutDirectionAuto && bidiClass != QChar::DirL) return std::nullopt;
    }
    if (bidiClass == QChar::DirL) {
      appendBetweenLetters(index);
      result += QStringView(text).sliced(index, units);
      stretchStart = index + units;
    } else if (bidiClass == QChar::DirR || bidiClass == QChar::DirAL ||
               bidiClass == QChar::DirAN) {
      if (!isTurned) turnedStart = index;
      isTurned = true;
      turnedEnd = index + units;
    } else if (bidiClass == QChar::DirEN && isTurned) {
      turnedEnd = index + units;
    }
    index += units;
  }
  appendBetweenLetters(text.size());
  return result;
}

}  // namespace

VisibleLine VisibleLine::cut(std::string_view text, double reach, const QFont& font,
                             const QPaintDevice* device, Qt::LayoutDirection direction) {
  VisibleLine line;
  if (reach <= 0 || text.empty()) return line;
  const QFontMetricsF metrics(font, device);
  // Pieces measured on their own can be laid out a little narrower than in their line (a space
  // after a run of another script takes that script's font there), so more is kept than shows:
  // a quarter more where the pieces are the line's own start, twice as much where they are
  // turned runs.
  const double nearReach = reach + std::max(kReachAllowance, reach / 4);
  const double turnedReach = 2 * reach + kReachAllowance;
  // As many of the longest clusters as characters that take room can fill that with.
  const auto budgetFor = [](double points) {
    return static_cast<qsizetype>(std::ceil(points / ToolCardMetrics::narrowestCharacter) + 1) *
           kMaxJoinedCodePoints * 2;
  };
  LineReader reader(text);
  // Left to right as long as nothing can turn the text: a line read only as far as it shows.
  for (auto limit = kFirstReadBytes; direction != Qt::RightToLeft; limit *= 4) {
    reader.readTo(limit);
    const auto prefix = engineString(decoded(reader.kept()));
    const auto turning = firstTurningCharacter(prefix);
    const bool isAll = reader.isWhole() && turning == prefix.size();
    if (!isAll && direction != Qt::LeftToRight && !hasLeftToRight(prefix, turning)) break;
    PieceCutter cutter(prefix, metrics, nearReach, budgetFor(nearReach), false);
    cutter.leftToRight(0, turning, isAll);
    if (cutter.isFull() || isAll) {
      const auto& ranges = cutter.ranges();
      if (!ranges.empty()) line.text_ = prefix.first(ranges.back().to);
      return line;
    }
    if (turning < prefix.size()) break;
  }
  // Something turns text before the reach is filled: the line goes through the bidi algorithm,
  // its runs are measured in the order they show, and what shows is kept. Where what is read
  // can be set apart from the rest (windowEnd), the line is read only as far as it shows.
  qsizetype measuredEnd = 0;
  for (auto limit = kFirstReadBytes;; limit *= 4) {
    reader.readTo(limit);
    auto read = decoded(reader.kept());
    joinControls(read);
    if (!reader.isWhole()) {
      const auto end = windowEnd(read, direction);
      if (!end) {
        reader.readTo(std::string::npos);
        continue;
      }
      // No left-to-right letter since the last window, which did not fill the reach: the line
      // is read whole, and a long stretch without such letters cut there.
      if (*end <= measuredEnd) {
        reader.readTo(std::string::npos);
        continue;
      }
      measuredEnd = *end;
      read.truncate(*end);
    }
    // Read whole: what cannot show is left out where it can be told.
    if (reader.isWhole()) {
      if (auto cut = withLongStretchesCut(read, direction,
                                          budgetFor(turnedReach) + kPreparationContext)) {
        read = std::move(*cut);
      }
    }
    const bool isRightToLeft = direction == Qt::RightToLeft ||
                               (direction == Qt::LayoutDirectionAuto && read.isRightToLeft());
    PieceCutter cutter(read, metrics, turnedReach, budgetFor(turnedReach), true);
    cutter.visualRuns(isRightToLeft);
    if (cutter.isFull() || reader.isWhole()) {
      line.text_ = assembled(read, cutter.ranges(), isRightToLeft);
      return line;
    }
  }
}

void VisibleLine::draw(QPainter& painter, const QPointF& pen) const {
  if (!text_.isEmpty()) painter.drawText(pen, text_);
}

}  // namespace brivel::chat
