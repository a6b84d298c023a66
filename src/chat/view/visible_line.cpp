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
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

constexpr std::string_view kZeroWidthSpace = "\u200B";
// The longest run of characters the engine joins to one letter.
constexpr auto kJoinedBound = static_cast<std::size_t>(kMaxJoinedCodePoints);

// One character of a UTF-8 line as the scan for characters that draw nothing sees it.
struct ScannedCharacter {
  std::size_t length = 1;
  // Whether it draws nothing and leaves what it stands between drawn as it would be beside
  // any shorter run of such characters.
  bool isBlank = false;
  // Whether the engine joins it to the letter before it without a place of its own: a mark, a
  // format character, or a control character but the tab, which it is given as a word joiner.
  bool takesNoRoom = false;
};

// How `code` counts; `noRoomBefore` is how many characters that take no room stand right before
// it. Blank: a control character but the tab, which the engine is given as a word joiner; a
// default-ignorable mark or format character (joiners, direction marks, soft hyphens,
// selectors, tags) that does not embed, override or isolate; and any character that takes no
// room past the longest run the engine joins to one letter, which it turns into a zero-width
// space. The fillers of Hangul, default-ignorable but letters, are not: the engine builds
// syllables of them.
ScannedCharacter scannedCharacter(char32_t code, std::size_t noRoomBefore) {
  if (code == U'\t') return {};
  const auto category = QChar::category(code);
  if (category == QChar::Other_Control) return {1, true, true};
  const bool takesNoRoom = category == QChar::Mark_NonSpacing ||
                           category == QChar::Mark_Enclosing || category == QChar::Other_Format;
  if (!takesNoRoom) return {};
  if (noRoomBefore >= kJoinedBound) return {1, true, true};
  const bool isBlank = !isExplicitBidiFormatting(QChar::direction(code)) &&
                       u_hasBinaryProperty(static_cast<UChar32>(code),
                                           UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
  return {1, isBlank, true};
}

// Reads a UTF-8 line character by character, telling each one's part in runs of characters
// that draw nothing.
class BlankScanner {
 public:
  explicit BlankScanner(std::string_view text) : text_(text) {}

  [[nodiscard]] bool atEnd() const { return at_ >= text_.size(); }
  [[nodiscard]] std::size_t at() const { return at_; }
  [[nodiscard]] std::size_t noRoomBefore() const { return noRoom_; }

  // The character at the scanner's place, which is not the end.
  [[nodiscard]] ScannedCharacter peek() {
    const auto first = static_cast<unsigned char>(text_[at_]);
    if (first < 0x80) {
      const bool isControl = (first < 0x20 && first != '\t') || first == 0x7F;
      return {1, isControl, isControl};
    }
    utf8proc_int32_t code = 0;
    const auto length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text_.data() + at_),
                         static_cast<utf8proc_ssize_t>(text_.size() - at_), &code);
    // A byte that starts no character is decoded as a replacement character, which takes room.
    if (length <= 0) return {};
    // A run repeats its characters: the last one's properties are kept for the next.
    if (static_cast<char32_t>(code) != lastCode_ || noRoom_ != lastNoRoomBefore_) {
      lastCode_ = static_cast<char32_t>(code);
      lastNoRoomBefore_ = noRoom_;
      last_ = scannedCharacter(lastCode_, noRoom_);
    }
    auto character = last_;
    character.length = static_cast<std::size_t>(length);
    return character;
  }

  void advance(const ScannedCharacter& character) {
    at_ += character.length;
    // Counting past the bound changes nothing.
    noRoom_ = character.takesNoRoom ? std::min(noRoom_ + 1, kJoinedBound) : 0;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t noRoom_ = 0;
  char32_t lastCode_ = 0;
  std::size_t lastNoRoomBefore_ = 0;
  ScannedCharacter last_;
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
    while (!scanner_.atEnd() && kept_.size() < limit) {
      auto character = scanner_.peek();
      if (!character.isBlank) {
        keep({scanner_.at(), character, scanner_.noRoomBefore()});
        scanner_.advance(character);
        continue;
      }
      // The run's first characters are kept as they come; of the rest, the last ones, in a ring.
      std::array<Seen, kBlankRunEnd> last{};
      std::size_t count = 0;
      while (character.isBlank) {
        const Seen seen{scanner_.at(), character, scanner_.noRoomBefore()};
        if (count < kBlankRunEnd) {
          keep(seen);
        } else {
          last.at((count - kBlankRunEnd) % kBlankRunEnd) = seen;
        }
        ++count;
        scanner_.advance(character);
        if (scanner_.atEnd()) break;
        character = scanner_.peek();
      }
      const auto past = count - std::min(count, kBlankRunEnd);
      for (auto index = past - std::min(past, kBlankRunEnd); index < past; ++index) {
        keep(last.at(index % kBlankRunEnd));
      }
    }
  }

 private:
  struct Seen {
    std::size_t at = 0;
    ScannedCharacter character;
    std::size_t noRoomBefore = 0;
  };

  void keep(const Seen& seen) {
    if (seen.character.takesNoRoom && seen.noRoomBefore >= kJoinedBound) {
      kept_.append(kZeroWidthSpace);
    } else {
      kept_.append(text_.substr(seen.at, seen.character.length));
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
// marks of its first and last strong classes, with its embeddings and isolates between them.
void appendStandIn(QString& result, const QString& text, qsizetype from, qsizetype to) {
  std::optional<QChar::Direction> first;
  for (qsizetype index = from; index < to;) {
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
    if (range.from > at) appendStandIn(result, text, at, range.from);
    const auto from = std::max(at, range.from);
    if (range.to > from) result += engineSlice(text, from, range.to);
    at = std::max(at, range.to);
  }
  if (at < text.size()) appendStandIn(result, text, at, text.size());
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
  for (qsizetype index = 0; index < text.size();) {
    const auto [code, units] = codeAt(text, index);
    const auto bidiClass = QChar::direction(code);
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
      // The same window again would not fill the reach either.
      if (*end <= measuredEnd) continue;
      measuredEnd = *end;
      read.truncate(*end);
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
