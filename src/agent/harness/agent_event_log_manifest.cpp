/*
 * Writes the event log's manifest as JSON and reads it back, with a quick way for text in the
 * exact shape the log writes. Reading first tries a small reader that walks the text once without
 * building a JSON tree. When that meets anything unexpected it gives up without an error, and the
 * general parser reads the whole text again and decides whether it is valid.
 */
#include "agent/harness/agent_event_log_manifest.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::agent {
namespace {

/// Reads the members of the descriptors as the log writes them; any other shape stops it.
class DirectManifestReader {
 public:
  // Keeps only a view, so the text must outlive the reader; the strings it returns are copies.
  explicit DirectManifestReader(std::string_view text) : text_(text) {}

  [[nodiscard]] std::string_view rest() const { return text_; }

  // Consumes the literal only on a match, so a failed take leaves the position unchanged and can
  // serve as a test for an optional part.
  bool take(std::string_view literal) {
    if (!text_.starts_with(literal)) return false;
    text_.remove_prefix(literal.size());
    return true;
  }

  /// A string of printable ASCII without escapes, as ids and names are written.
  [[nodiscard]] std::optional<std::string> string() {
    if (!take("\"")) return std::nullopt;
    const auto end = text_.find('"');
    if (end == std::string_view::npos) return std::nullopt;
    const auto value = text_.substr(0, end);
    for (const char c : value) {
      if (c < 0x20 || c > 0x7e || c == '\\') return std::nullopt;
    }
    text_.remove_prefix(end + 1);
    return std::string(value);
  }

  /// An integer as the writer gives it: no leading zero, no "-0".
  [[nodiscard]] std::optional<int64_t> integer() {
    int64_t value = 0;
    const auto parsed = std::from_chars(text_.data(), text_.data() + text_.size(), value);
    const auto length = static_cast<std::size_t>(parsed.ptr - text_.data());
    // Also refuses a number too large for int64_t, and makes sure there is a character for front()
    // below.
    if (parsed.ec != std::errc{} || length == 0) return std::nullopt;
    const auto digits = text_.substr(0, length);
    const auto first = digits.front() == '-' ? 1U : 0U;
    // "012" parses as 12 but is refused here, as is "-05"; a lone "0" passes because nothing
    // follows its first digit.
    if (digits.size() > first + 1 && digits[first] == '0') return std::nullopt;
    if (first == 1 && value == 0) return std::nullopt;
    text_.remove_prefix(length);
    return value;
  }

  /// `"key":` and its string, when the text goes on with that member.
  [[nodiscard]] std::optional<std::optional<std::string>> optionalString(std::string_view key) {
    // The outer optional tells whether the text was well formed, the inner one whether the member
    // was there. An absent key gives a present outer value holding nothing, while a key without a
    // readable string gives nothing at all.
    if (!take(key)) return std::optional<std::string>();
    auto value = string();
    if (!value) return std::nullopt;
    return std::optional(std::move(value));
  }

  // Members must come in exactly this order with no white space between them. A member added to
  // the stored descriptor must be added here too, or each manifest holding it falls back to the
  // general parser.
  [[nodiscard]] std::optional<AgentEventSegmentDescriptor> descriptor() {
    AgentEventSegmentDescriptor read;
    if (!take("{\"entryCount\":")) return std::nullopt;
    const auto entryCount = integer();
    auto firstEventId = optionalString(",\"firstEventId\":");
    if (!entryCount || !firstEventId || !take(",\"id\":")) return std::nullopt;
    auto id = string();
    auto lastEventId = optionalString(",\"lastEventId\":");
    auto path = optionalString(",\"path\":");
    auto previousSegmentId = optionalString(",\"previousSegmentId\":");
    // The take stands last because it consumes text, and id is checked here before it is
    // dereferenced below.
    if (!id || !lastEventId || !path || !previousSegmentId || !take(",\"sequence\":")) {
      return std::nullopt;
    }
    const auto sequence = integer();
    if (!sequence || !take("}")) return std::nullopt;
    read.id = AgentEventSegmentID{std::move(*id)};
    read.sequence = *sequence;
    // Moved, not copied: a manifest lists thousands of descriptors in a session moved often.
    if (*previousSegmentId) {
      read.previousSegmentId = AgentEventSegmentID{std::move(**previousSegmentId)};
    }
    if (*firstEventId) read.firstEventId = AgentEventID{std::move(**firstEventId)};
    if (*lastEventId) read.lastEventId = AgentEventID{std::move(**lastEventId)};
    read.entryCount = *entryCount;
    read.path = std::move(*path);
    return read;
  }

 private:
  std::string_view text_;
};

// Expects "segments" before "session"; the other order is valid JSON but is left to the general
// parser.
std::optional<AgentEventLogManifest> decodeManifestDirectly(std::string_view text) {
  DirectManifestReader reader(text);
  AgentEventLogManifest manifest;
  if (!reader.take("{\"segments\":[")) return std::nullopt;
  // An empty list closes at once. Otherwise each comma must be followed by another descriptor, so
  // a trailing comma is refused.
  if (!reader.take("]")) {
    do {
      auto descriptor = reader.descriptor();
      if (!descriptor) return std::nullopt;
      manifest.segments.push_back(std::move(*descriptor));
    } while (reader.take(","));
    if (!reader.take("]")) return std::nullopt;
  }
  if (!reader.take(",\"session\":") || !reader.rest().ends_with('}')) return std::nullopt;
  // Drops the manifest's own closing brace and keeps the session's: {"id":"a"}} becomes
  // {"id":"a"}.
  const auto session = reader.rest().substr(0, reader.rest().size() - 1);
  try {
    // The session is one small object: the full parser reads it.
    manifest.session = platform::decode<AgentSessionMetadata>(platform::parseJson(session));
  } catch (const platform::JsonDecodingError&) {
    // A session that does not decode is no final error yet: the general parser tries the whole
    // text and reports the failure in its own terms.
    return std::nullopt;
  }
  return manifest;
}

}  // namespace

void to_json(Json& json, const AgentEventLogManifest& manifest) {
  json = Json::object();
  platform::set(json, "session", manifest.session);
  platform::set(json, "segments", manifest.segments);
}

void from_json(const Json& json, AgentEventLogManifest& manifest) {
  platform::requireObject(json);
  manifest.session = platform::required<AgentSessionMetadata>(json, "session");
  manifest.segments =
      platform::required<std::vector<AgentEventSegmentDescriptor>>(json, "segments");
}

// Both ways must give the same manifest for the same text, so a change to the decoding of
// descriptors has to be made in the direct reader as well.
AgentEventLogManifest decodeStoredManifest(std::string_view text) {
  if (auto manifest = decodeManifestDirectly(text)) return std::move(*manifest);
  return platform::decode<AgentEventLogManifest>(platform::parseJson(text));
}

}  // namespace brivel::agent
