#pragma once

// The JSON form shared by every document of a session's history (manifest, index and segment
// lines): keys in ascending order at every depth, compact, "/" written as "\/", dates in UTC
// with whole seconds. Included by the history's .cpp files only; it brings in the whole JSON
// library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_coding.hpp"

namespace brivel::agent::history_coding {

/// One line of compact JSON with sorted keys; throws JsonEncodingError for a non-finite number.
[[nodiscard]] std::string encodeDocument(const Json& json);
/// Appends the document `encodeDocument` gives for `json` to `out`.
void appendDocument(std::string& out, const Json& json);
/// Appends `text` as a JSON string in the same form, so that a writer that knows its keys can
/// build a document without a JSON tree. Ill-formed UTF-8 is written as U+FFFD.
void appendString(std::string& out, std::string_view text);
/// Appends `value` in the same form ("3.0", "1e-07"); a non-finite number throws
/// JsonEncodingError.
void appendReal(std::string& out, double value);
/// Parses a whole document; malformed text is a dataCorrupted JsonDecodingError.
[[nodiscard]] Json decodeDocument(std::string_view text);

[[nodiscard]] std::string encodeDate(int64_t millisecondsSinceEpoch);
/// Appends the JSON string of encodeDate's text, which needs no escape, to `out`.
void appendDate(std::string& out, int64_t millisecondsSinceEpoch);
/// A required date member; text that is no ISO 8601 date-time is dataCorrupted.
[[nodiscard]] int64_t requiredDate(const Json& object, std::string_view key);
[[nodiscard]] std::optional<int64_t> optionalDate(const Json& object, std::string_view key);

/// A bare name of a file directly inside the history directory: no separator, not "." or
/// "..", no control character. Names read from stored documents pass this before any path is built.
[[nodiscard]] bool isBareFileName(std::string_view name);
/// The form the store gives segment files: at least six digits, "-", lower-case hex digits and
/// hyphens, ".jsonl".
[[nodiscard]] bool isSegmentFileName(std::string_view name);
/// The name of the file beside the index document `indexName` that takes the index records
/// added since the document was written: "index.additions.jsonl" beside "index.json".
[[nodiscard]] std::string indexAdditionsFileName(std::string_view indexName);

}  // namespace brivel::agent::history_coding
