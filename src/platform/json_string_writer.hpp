#pragma once

#include <string>
#include <string_view>

namespace brivel::platform {

/// Whether a written string escapes "/": stored records do ("\/"), request bodies do not.
enum class JsonSolidus { plain, escaped };

/// Appends `text` to `out` as a JSON string, quotes included, byte for byte as dumpJson writes
/// it (nlohmann's short escapes, else lower-case \u00XX for the other control characters;
/// ill-formed UTF-8 becomes U+FFFD), with "/" written as `solidus` says. Straight into `out`,
/// so a long text is copied once rather than through a JSON document and its dump.
void appendJsonString(std::string& out, std::string_view text, JsonSolidus solidus);

}  // namespace brivel::platform
