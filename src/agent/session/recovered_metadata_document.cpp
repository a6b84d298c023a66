#include "agent/session/recovered_metadata_document.hpp"

#include <cstddef>
#include <utility>
#include <vector>

#include "agent/session/session_document_coding.hpp"
#include "platform/json_coding.hpp"
#include "platform/json_decoding_error.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

// The most cut points tried in a broken document: a sound one has fourteen members.
constexpr std::size_t kMaxCutsTried = 32;
// Each cut tried parses the document again: one far larger than the library ever writes is
// not cut up, so a listing never spends long on one damaged session.
constexpr std::size_t kMaxCutBytes = std::size_t{1} << 20;

Json parseLeniently(std::string_view text) {
  return platform::parseJsonReplacingLoneSurrogates(text);
}

// The members of the top-level object that lie whole before the place where `text` breaks off
// or goes wrong: the object closed after the last member before that place that still reads.
Json completeMembersOf(std::string_view text) {
  if (text.size() > kMaxCutBytes) return Json::object();
  std::vector<std::size_t> cuts;  // the commas between top-level members
  int depth = 0;
  bool isInString = false;
  bool isEscaped = false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const char character = text[index];
    if (isInString) {
      if (isEscaped) {
        isEscaped = false;
      } else if (character == '\\') {
        isEscaped = true;
      } else if (character == '"') {
        isInString = false;
      }
      continue;
    }
    if (character == '"') {
      isInString = true;
    } else if (character == '{' || character == '[') {
      ++depth;
    } else if (character == '}' || character == ']') {
      --depth;
    } else if (character == ',' && depth == 1) {
      cuts.push_back(index);
    }
  }
  std::size_t tried = 0;
  for (auto cut = cuts.rbegin(); cut != cuts.rend() && tried < kMaxCutsTried; ++cut, ++tried) {
    std::string closed(text.substr(0, *cut));
    closed += '}';
    try {
      auto object = parseLeniently(closed);
      if (object.is_object()) return object;
    } catch (const platform::JsonDecodingError&) {
      // The damage lies before this member too: an earlier cut may still read.
    }
  }
  return Json::object();
}

// A member of the wrong kind reads as absent, as a missing one does.
template <class T>
std::optional<T> readableMember(const Json& object, std::string_view key) {
  try {
    return platform::optional<T>(object, key);
  } catch (const platform::JsonDecodingError&) {
    return std::nullopt;
  }
}

AppSessionMetadataDocument readLeniently(std::string_view bytes) {
  const auto repaired = platform::replacingIllFormedUtf8(bytes);
  const auto text = repaired ? std::string_view(*repaired) : bytes;
  Json object;
  try {
    object = parseLeniently(text);
  } catch (const platform::JsonDecodingError&) {
    object = completeMembersOf(text);
  }
  if (!object.is_object()) return {};
  return {.title = readableMember<std::string>(object, "title"),
          .summary = readableMember<std::string>(object, "summary"),
          .tags = readableMember<std::vector<std::string>>(object, "tags")
                      .value_or(std::vector<std::string>{}),
          .pinned = readableMember<bool>(object, "pinned").value_or(false),
          .starred = readableMember<bool>(object, "starred").value_or(false),
          .archived = readableMember<bool>(object, "archived").value_or(false),
          .deleted = readableMember<bool>(object, "deleted").value_or(false),
          .agentName = readableMember<std::string>(object, "agentName"),
          .model = readableMember<std::string>(object, "model"),
          .route = readableMember<std::string>(object, "route"),
          .reasoning = readableMember<ReasoningLevel>(object, "reasoning"),
          .sandboxMode = readableMember<std::string>(object, "sandboxMode"),
          .archivedAt = readableMember<int64_t>(object, "archivedAt"),
          .messageCount = readableMember<int64_t>(object, "messageCount")};
}

}  // namespace

RecoveredMetadataDocument RecoveredMetadataDocument::read(std::string_view bytes) {
  try {
    return {platform::decode<AppSessionMetadataDocument>(parseSessionDocument(bytes)),
            std::nullopt};
  } catch (const platform::JsonDecodingError& error) {
    return {readLeniently(bytes), std::string(error.what())};
  }
}

}  // namespace brivel::agent
