/*
 * Encodes history documents as compact JSON with one fixed spelling, decodes them, and checks the
 * file names they refer to. A whole tree goes through encodeDocument, which reserves an estimated
 * size and lets appendDocument recurse; a writer without a tree calls the string, real and date
 * appenders itself. Both routes share those string and number functions, so equal values come out
 * as equal bytes. Nothing here keeps state or touches a file.
 */
#include "agent/session/agent_history_coding.hpp"

#include <algorithm>
#include <vector>

#include "agent/session/json_object_writer.hpp"
#include "platform/iso8601.hpp"
#include "platform/json_decoding_error.hpp"
#include "platform/json_string_writer.hpp"

namespace brivel::agent::history_coding {

// Written "\/" as well, as the stored records always have been.
void appendString(std::string& out, std::string_view text) {
  platform::appendJsonString(out, text, platform::JsonSolidus::escaped);
}

void appendReal(std::string& out, double value) { platform::appendJsonNumber(out, value); }

namespace {

// About the encoded length, a little over for text with few escapes, so that the document is
// allocated once.
std::size_t estimatedLength(const Json& json) {
  // Only a reservation rests on this: too low a figure costs a reallocation, never a wrong
  // document.
  switch (json.type()) {
    case Json::value_t::object: {
      std::size_t length = 2;
      for (const auto& member : json.get_ref<const Json::object_t&>()) {
        // The 4 stands for the key's two quotes, the colon and a comma: {"a":"b"} counts 2 + 1 + 4
        // + 3 = 10 for 9 characters.
        length += member.first.size() + 4 + estimatedLength(member.second);
      }
      return length;
    }
    case Json::value_t::array: {
      std::size_t length = 2;
      for (const auto& element : json) length += estimatedLength(element) + 1;
      return length;
    }
    case Json::value_t::string: {
      // Room for some escapes too: base64 has a "/" in every 64 characters, each written "\/".
      const auto size = json.get_ref<const std::string&>().size();
      return size + size / 16 + 2;
    }
    default:
      // Enough for a long double-precision number such as -2.2250738585072014e-308, which takes 24
      // characters.
      return 24;
  }
}

}  // namespace

void appendDocument(std::string& out, const Json& json) {
  switch (json.type()) {
    case Json::value_t::object: {
      // Pointers are sorted, so no key or subtree is copied and the caller's tree keeps its order.
      std::vector<const Json::object_t::value_type*> members;
      members.reserve(json.size());
      for (const auto& member : json.get_ref<const Json::object_t&>()) members.push_back(&member);
      std::sort(members.begin(), members.end(),
                [](const auto* left, const auto* right) { return left->first < right->first; });
      out.push_back('{');
      bool isFirst = true;
      for (const auto* member : members) {
        if (!isFirst) out.push_back(',');
        isFirst = false;
        appendString(out, member->first);
        out.push_back(':');
        appendDocument(out, member->second);
      }
      out.push_back('}');
      return;
    }
    case Json::value_t::array:
      appendArray(out, json, appendDocument);
      return;
    case Json::value_t::string:
      appendString(out, json.get_ref<const std::string&>());
      return;
    case Json::value_t::number_float:
      appendReal(out, json.get<double>());
      return;
    case Json::value_t::null:
    case Json::value_t::boolean:
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      // Integers, booleans and null need no spelling of their own; floats went through appendReal
      // above, to match what direct writers produce.
      out += json.dump();
      return;
  }
}

std::string encodeDocument(const Json& json) {
  std::string out;
  // One byte more, so that a caller can end the document with a line feed in place.
  out.reserve(estimatedLength(json) + 1);
  appendDocument(out, json);
  return out;
}

Json decodeDocument(std::string_view text) { return platform::parseJson(text); }

std::string encodeDate(int64_t millisecondsSinceEpoch) {
  return platform::formatIso8601Seconds(millisecondsSinceEpoch);
}

void appendDate(std::string& out, int64_t millisecondsSinceEpoch) {
  out.push_back('"');
  platform::appendIso8601Seconds(out, millisecondsSinceEpoch);
  out.push_back('"');
}

int64_t requiredDate(const Json& object, std::string_view key) {
  const auto text = platform::required<std::string>(object, key);
  const auto parsed = platform::parseIso8601(text);
  if (!parsed) {
    throw platform::JsonDecodingError::dataCorrupted(
        "Expected date string to be ISO8601-formatted.")
        .within(key);
  }
  return *parsed;
}

std::optional<int64_t> optionalDate(const Json& object, std::string_view key) {
  const auto* member = platform::findMember(object, key);
  // A missing key and an explicit null both mean no date; a value that is present but malformed
  // still throws.
  if (member == nullptr || member->is_null()) return std::nullopt;
  return requiredDate(object, key);
}

bool isBareFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Stricter than path safety needs: "a..b" is refused too, though it names a plain file.
  if (name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char character) {
    // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(character);
    return character == '/' || character == '\\' || byte < 0x20 || byte == 0x7F;
  });
}

std::string indexAdditionsFileName(std::string_view indexName) {
  constexpr std::string_view kDocumentSuffix = ".json";
  // A name without the suffix is kept whole, so "index" and "index.json" give the same result.
  if (indexName.ends_with(kDocumentSuffix)) indexName.remove_suffix(kDocumentSuffix.size());
  return std::string(indexName) + ".additions.jsonl";
}

bool isSegmentFileName(std::string_view name) {
  constexpr std::string_view kSuffix = ".jsonl";
  constexpr std::size_t kMinimumDigits = 6;
  if (!isBareFileName(name) || !name.ends_with(kSuffix)) return false;
  const auto dash = name.find('-');
  // The first hyphen ends the number, so the id may hold more of them; the dash's position is also
  // the count of digits.
  if (dash == std::string_view::npos || dash < kMinimumDigits) return false;
  const auto digits = name.substr(0, dash);
  // For "000001-ab12.jsonl" the dash is at 6 and the size 17, so the id has 17 - 6 - 1 - 6 = 4
  // characters. The suffix holds no hyphen, so the dash lies before it and the subtraction cannot
  // wrap; "000001-.jsonl" gives 0 and is refused below.
  const auto id = name.substr(dash + 1, name.size() - dash - 1 - kSuffix.size());
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto isIdCharacter = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
  };
  return std::all_of(digits.begin(), digits.end(), isDigit) && !id.empty() &&
         std::all_of(id.begin(), id.end(), isIdCharacter);
}

}  // namespace brivel::agent::history_coding
