#pragma once

// The one form of the session library's stored documents ("manifest.json", "metadata.json"):
// compact JSON with keys in ascending order, every "/" inside a string written as \/, and
// dates as ISO 8601 text in UTC with whole seconds. Include only from .cpp files.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The name of a session directory's manifest document.
inline constexpr std::string_view kSessionManifestName = "manifest.json";

/// The document's bytes: keys sorted at every level, no spaces, no trailing newline.
[[nodiscard]] std::string encodeSessionDocument(const Json& document);
/// Parses a document; text that is not JSON is a dataCorrupted decoding error. Both the
/// escaped and the plain "/" are read.
[[nodiscard]] Json parseSessionDocument(std::string_view text);
/// A date member in the documents' form; fractional seconds are refused, a zone offset is
/// read. Missing is keyNotFound, null valueNotFound, any other form dataCorrupted.
[[nodiscard]] int64_t requiredDocumentDate(const Json& object, std::string_view key);

}  // namespace brivel::agent
