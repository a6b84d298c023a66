#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "agent/harness/agent_event_entry.hpp"

namespace brivel::agent {

/// Where a line lies in the file it was read from, so that the bytes of large media in it can
/// be left there. Borrows the path, which the caller keeps for the call.
struct StoredLinePlace {
  const std::filesystem::path& path;
  uint64_t offset = 0;
};

/// The entry of one stored event line (without its line feed), read straight from the text
/// without building a JSON document, which is most of the cost of opening a long history.
/// Nothing when the line is not one this reader knows how to read exactly (a header or footer,
/// an escaped or unknown member name, a repeated member, a null, a form the writer never
/// writes, or anything malformed): the caller then decodes the line in full, which gives the
/// same entry or the error the line deserves. Reads the commonest events' payloads itself and
/// hands any other event's text to the full parser; never throws a decoding error. With a
/// `place`, media bytes of at least kStoredMediaMinimumLength base64 characters in a prompt or
/// a tool's result are left in the file (AgentMedia::Source::stored) instead of decoded.
[[nodiscard]] std::optional<AgentEventEntry> decodeEventEntryDirectly(
    std::string_view line, const std::optional<StoredLinePlace>& place = std::nullopt);

/// Smaller media is decoded at once: its bytes cost little to keep, and each use of bytes left
/// in the file reads the file again.
inline constexpr std::size_t kStoredMediaMinimumLength = 16 * 1024;

}  // namespace brivel::agent
