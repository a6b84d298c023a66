#include "agent/session/agent_history_index.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/session/agent_history_coding.hpp"
#include "platform/iso8601.hpp"
#include "platform/json_coding.hpp"
#include "platform/parallel_for.hpp"

namespace brivel::agent {
namespace {

/// Reads an index document that is byte for byte what the store's encoder writes for the
/// index it holds (compact, keys in ascending order, strings that need no escape, integers in
/// their shortest form, dates in the stored form) straight into its records, without building
/// a JSON tree. Gives up, with nothing, at the first byte outside that form; the general
/// decoder then reads any other valid document and reports the errors, so that only the speed
/// depends on which path reads a document.
class StoredIndexReader final {
 public:
  explicit StoredIndexReader(std::string_view text) : text_(text) {}

  /// The first and last key of the members a part holds.
  struct KeyRange {
    std::string_view first;
    std::string_view last;
  };

  /// Reads the text as index members, `"id":{record}`, separated by commas and in strictly
  /// ascending key order, handing each record to `add`; nothing at the first byte outside the
  /// encoder's form.
  template <class Sink>
  [[nodiscard]] std::optional<KeyRange> readMembers(const Sink& add) {
    std::optional<KeyRange> range;
    // One record is filled again for each: its texts keep their room, so reading tens of
    // thousands of records allocates for the first few only.
    AgentHistoryIndexRecord record;
    while (true) {
      const auto key = plainString();
      if (!key || !literal(":")) return std::nullopt;
      // The encoder writes keys in strictly ascending order.
      if (range && !(range->last < *key)) return std::nullopt;
      if (!range) range = KeyRange{.first = *key, .last = *key};
      range->last = *key;
      if (!readRecord(record)) return std::nullopt;
      add(*key, std::move(record));
      if (position_ == text_.size()) return range;
      if (!literal(",")) return std::nullopt;
    }
  }

  /// The version at the end of a document, `N}`.
  [[nodiscard]] std::optional<int64_t> readVersionEnd() {
    const auto version = signedNumber();
    if (!version || !literal("}") || position_ != text_.size()) return std::nullopt;
    return version;
  }

  /// Fills `record` when the text is exactly the encoder's text for one record and nothing
  /// else; what it leaves in `record` otherwise is no record.
  [[nodiscard]] bool readLoneRecord(AgentHistoryIndexRecord& record) {
    return readRecord(record) && position_ == text_.size();
  }

 private:
  /// Fills `record` when the text at hand is the encoder's text for one; what it leaves in
  /// `record` otherwise is no record.
  [[nodiscard]] bool readRecord(AgentHistoryIndexRecord& record) {
    const auto byteLength = literal("{\"byteLength\":") ? unsignedNumber() : std::nullopt;
    const auto byteOffset = literal(",\"byteOffset\":") ? unsignedNumber() : std::nullopt;
    const auto id = literal(",\"id\":") ? plainString() : std::nullopt;
    const auto kind = literal(",\"kind\":") ? plainString() : std::nullopt;
    if (!byteLength || !byteOffset || !id || !kind) return false;
    if (literal(",\"parentId\":")) {
      const auto parentId = plainString();
      if (!parentId) return false;
      if (record.parentId) {
        record.parentId->assign(*parentId);
      } else {
        record.parentId.emplace(*parentId);
      }
    } else {
      record.parentId.reset();
    }
    const auto segmentId = literal(",\"segmentId\":") ? plainString() : std::nullopt;
    const auto segmentPath = literal(",\"segmentPath\":") ? plainString() : std::nullopt;
    const auto sequence = literal(",\"sequence\":") ? signedNumber() : std::nullopt;
    const auto timestamp = literal(",\"timestamp\":") ? plainString() : std::nullopt;
    if (!segmentId || !segmentPath || !sequence || !timestamp || !literal("}")) return false;
    // "2025-03-04T05:06:07Z" is the one text the encoder gives a date; other forms the
    // general decoder takes, such as a fraction, an offset or a signed year, are written
    // differently.
    const auto time = platform::parseIso8601Seconds(*timestamp);
    if (!time) return false;
    record.id.assign(*id);
    record.segmentId.rawValue.assign(*segmentId);
    record.segmentPath.assign(*segmentPath);
    record.byteOffset = *byteOffset;
    record.byteLength = *byteLength;
    record.kind.assign(*kind);
    record.timestamp = *time;
    record.sequence = *sequence;
    return true;
  }

  /// Takes the literal text when it comes next. A template over the literal's length, so that
  /// each of the dozen a record holds compares in place rather than through a call.
  template <std::size_t Size>
  bool literal(const char (&expected)[Size]) {
    constexpr auto length = Size - 1;
    if (text_.size() - position_ < length) return false;
    if (std::memcmp(text_.data() + position_, expected, length) != 0) return false;
    position_ += length;
    return true;
  }

  /// A string the encoder writes as it is: ASCII with neither a control character nor one it
  /// escapes (quotation mark, backslash, solidus). Read eight bytes at a time: an index is
  /// mostly ids and paths, read by the megabyte, and a call out per string cost more than the
  /// bytes of an id.
  std::optional<std::string_view> plainString() {
    if (!literal("\"")) return std::nullopt;
    const auto start = position_;
    const auto* const data = text_.data();
    for (auto place = start; place < text_.size(); place += kWordBytes) {
      const auto length = std::min(kWordBytes, text_.size() - place);
      auto word = kPlainWord;
      // A load of a fixed size, which compiles to one instruction; only the document's last
      // few bytes take a copy of their own length.
      if (length == kWordBytes) {
        std::memcpy(&word, data + place, kWordBytes);
      } else {
        std::memcpy(&word, data + place, length);
      }
      if (const auto quote = firstZeroByte(word ^ (kOnes * '"')); quote < length) {
        // What lies from the quotation mark on passes as plain.
        if (!isPlainWord(firstBytesOf(word, quote))) return std::nullopt;
        position_ = place + quote + 1;
        return text_.substr(start, position_ - 1 - start);
      }
      if (!isPlainWord(word)) return std::nullopt;
    }
    return std::nullopt;
  }

  static constexpr std::size_t kWordBytes = 8;
  static constexpr uint64_t kOnes = 0x0101'0101'0101'0101ULL;
  static constexpr uint64_t kHighs = 0x8080'8080'8080'8080ULL;
  /// Eight bytes that pass as plain and hold no quotation mark.
  static constexpr uint64_t kPlainWord = kOnes * 'a';

  /// The place in memory order of the first zero byte of `word`, or 8.
  static std::size_t firstZeroByte(uint64_t word) {
    constexpr uint64_t kLows = ~kHighs;
    // The high bit of each byte that is zero, and of no other.
    const auto zeros = ~(((word & kLows) + kLows) | word | kLows);
    if (zeros == 0) return kWordBytes;
    const auto bit = std::endian::native == std::endian::little ? std::countr_zero(zeros)
                                                                : std::countl_zero(zeros);
    return static_cast<std::size_t>(bit) / 8;
  }

  /// The first `count` bytes of `word` in memory order, the rest those of kPlainWord.
  static uint64_t firstBytesOf(uint64_t word, std::size_t count) {
    if (count == 0) return kPlainWord;
    const auto shift = 8 * (kWordBytes - count);
    const auto kept = std::endian::native == std::endian::little ? ~0ULL >> shift : ~0ULL << shift;
    return (word & kept) | (kPlainWord & ~kept);
  }

  /// Whether no byte of `word` is a control character, a backslash, a solidus or outside ASCII.
  static bool isPlainWord(uint64_t word) {
    // Exact for whether some byte is zero, and, once no byte has its high bit, for whether
    // some byte is below `bound`.
    const auto hasZero = [](uint64_t value) { return ((value - kOnes) & ~value & kHighs) != 0; };
    const auto hasBelow = [](uint64_t value, uint64_t bound) {
      return ((value - kOnes * bound) & ~value & kHighs) != 0;
    };
    return (word & kHighs) == 0 && !hasBelow(word, 0x20) && !hasZero(word ^ (kOnes * '\\')) &&
           !hasZero(word ^ (kOnes * '/'));
  }

  /// The text of an integer in the shortest form, with a leading minus sign only when
  /// `isSigned` and the value is below zero (no fraction, exponent, leading zero or "-0").
  std::string_view integerText(bool isSigned) {
    const auto start = position_;
    const bool isNegative =
        isSigned && position_ < text_.size() && text_[position_] == '-';
    if (isNegative) ++position_;
    const auto firstDigit = position_;
    while (position_ < text_.size() && text_[position_] >= '0' && text_[position_] <= '9') {
      ++position_;
    }
    const auto digits = position_ - firstDigit;
    if (digits == 0 || (text_[firstDigit] == '0' && (digits > 1 || isNegative))) return {};
    return text_.substr(start, position_ - start);
  }

  template <class Integer>
  std::optional<Integer> number() {
    const auto digits = integerText(std::is_signed_v<Integer>);
    Integer value{};
    if (digits.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
  }
  std::optional<uint64_t> unsignedNumber() { return number<uint64_t>(); }
  std::optional<int64_t> signedNumber() { return number<int64_t>(); }

  std::string_view text_;
  std::size_t position_ = 0;
};

/// The members of an index's entries cut into at most `maxParts` parts of about the same size,
/// each a run of whole members: a cut is at the comma after a record's closing brace where a
/// member's key and the start of its record follow. In the encoder's form no other place reads
/// so, as its strings hold no quotation mark; elsewhere a part's reader finds the damage.
std::vector<std::string_view> membersInParts(std::string_view members, std::size_t maxParts) {
  constexpr std::string_view kRecordEnd = "},\"";
  constexpr std::string_view kRecordStart = "\":{\"byteLength\":";
  std::vector<std::string_view> parts;
  if (members.empty()) return parts;
  std::size_t start = 0;
  for (std::size_t cut = 1; cut < maxParts; ++cut) {
    auto from = std::max(start, members.size() / maxParts * cut);
    std::size_t comma = std::string_view::npos;
    while (comma == std::string_view::npos) {
      const auto end = members.find(kRecordEnd, from);
      if (end == std::string_view::npos) break;
      const auto keyEnd = members.find('"', end + kRecordEnd.size());
      if (keyEnd != std::string_view::npos &&
          members.substr(keyEnd, kRecordStart.size()) == kRecordStart) {
        comma = end + 1;
      }
      from = end + 1;
    }
    if (comma == std::string_view::npos) break;
    parts.push_back(members.substr(start, comma - start));
    start = comma + 1;
  }
  parts.push_back(members.substr(start));
  return parts;
}

// The general path: every record through the strict decoders, for any document the reader
// above gave up on.
AgentHistoryIndex decodeGeneralIndexDocument(std::string_view text) {
  // The index is the one document with thousands of keys. The ordered Json finds every key of
  // an object by a linear search, so parsing n records into it costs n^2 comparisons (seconds
  // for a long session); the sorted json takes log n, and only each small record and the few
  // top-level members pass through the ordered form.
  platform::requireJsonDepthWithinLimit(text);
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    throw platform::JsonDecodingError::dataCorrupted("The given data was not valid JSON.");
  }
  Json shell;
  const nlohmann::json* records = nullptr;
  if (document.is_object()) {
    shell = Json::object();
    for (const auto& [key, value] : document.items()) {
      if (key == "entries" && value.is_object()) {
        records = &value;
        shell[key] = Json::object();
      } else {
        shell[key] = Json(value);
      }
    }
  } else {
    shell = Json(document);
  }
  auto index = platform::decode<AgentHistoryIndex>(shell);
  if (records == nullptr) return index;
  for (const auto& [id, record] : records->items()) {
    try {
      index.entries.insert_or_assign(id, platform::decode<AgentHistoryIndexRecord>(Json(record)));
    } catch (const platform::JsonDecodingError& error) {
      throw error.within(id).within("entries");
    }
  }
  return index;
}

}  // namespace

void to_json(Json& json, const AgentHistoryIndex& value) {
  json = Json::object();
  platform::set(json, "version", value.version);
  platform::set(json, "entries", value.entries);
}

void from_json(const Json& json, AgentHistoryIndex& value) {
  platform::requireObject(json);
  value.version = platform::required<int64_t>(json, "version");
  value.entries =
      platform::required<std::map<std::string, AgentHistoryIndexRecord>>(json, "entries");
}

AgentHistoryIndex decodeAgentHistoryIndexDocument(std::string_view text) {
  // Opening a long session is dominated by this document: read it without a JSON tree when
  // it is in the form the store writes, which is nearly always.
  if (auto index = readStoredIndexDocument(text)) return std::move(*index);
  return decodeGeneralIndexDocument(text);
}

AgentHistoryIndexAdditions readIndexAdditions(std::string_view text,
                                              const AgentHistoryIndexRecordSink& add) {
  AgentHistoryIndexAdditions additions;
  // One record filled again for each line, as the index's reader does.
  AgentHistoryIndexRecord record;
  std::string key;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      additions.isDamaged = true;
      break;
    }
    const auto line = text.substr(start, newline - start);
    start = newline + 1;
    if (!StoredIndexReader(line).readLoneRecord(record)) {
      try {
        record = platform::decode<AgentHistoryIndexRecord>(history_coding::decodeDocument(line));
      } catch (const platform::JsonDecodingError&) {
        additions.isDamaged = true;
        continue;
      }
    }
    key.assign(record.id);
    add(key, std::move(record));
    ++additions.recordCount;
  }
  return additions;
}

AgentHistoryIndexAdditions readIndexAdditions(std::string_view text, AgentHistoryIndex& index) {
  return readIndexAdditions(text, [&index](std::string_view key, AgentHistoryIndexRecord&& record) {
    index.entries.insert_or_assign(std::string(key), std::move(record));
  });
}

std::optional<int64_t> readStoredIndexRecords(std::string_view text, std::size_t maxParts,
                                              const AgentHistoryIndexPartSink& add) {
  constexpr std::string_view kHead = "{\"entries\":{";
  constexpr std::string_view kVersion = ",\"version\":";
  // In the encoder's form the version's member is the document's last, after the entries'
  // closing brace: the last such text is it, whatever the ids are.
  const auto versionAt = text.rfind(kVersion);
  if (!text.starts_with(kHead) || versionAt == std::string_view::npos ||
      versionAt < kHead.size() || text[versionAt - 1] != '}') {
    return std::nullopt;
  }
  const auto version = StoredIndexReader(text.substr(versionAt + kVersion.size())).readVersionEnd();
  if (!version) return std::nullopt;
  const auto parts =
      membersInParts(text.substr(kHead.size(), versionAt - 1 - kHead.size()), maxParts);
  std::vector<std::optional<StoredIndexReader::KeyRange>> ranges(parts.size());
  platform::parallelFor(parts.size(), parts.size(), [&](std::size_t part) {
    ranges[part] = StoredIndexReader(parts[part]).readMembers(
        [&](std::string_view key, AgentHistoryIndexRecord&& record) {
          add(part, key, std::move(record));
        });
  });
  for (std::size_t part = 0; part < ranges.size(); ++part) {
    if (!ranges[part]) return std::nullopt;
    if (part > 0 && !(ranges[part - 1]->last < ranges[part]->first)) return std::nullopt;
  }
  return version;
}

std::optional<AgentHistoryIndex> readStoredIndexDocument(std::string_view text) {
  AgentHistoryIndex index;
  const auto version = readStoredIndexRecords(
      text, 1,
      [&index](std::size_t /*part*/, std::string_view key, AgentHistoryIndexRecord&& record) {
        index.entries.emplace_hint(index.entries.end(), std::string(key), std::move(record));
      });
  if (!version) return std::nullopt;
  index.version = *version;
  return index;
}

}  // namespace brivel::agent
