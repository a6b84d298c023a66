#pragma once

#include <optional>
#include <string_view>

namespace brivel::agent {

/// The id and parent an event-log entry line names. Views into the line it was read from.
struct EntryLineLinks {
  std::string_view id;
  /// Absent for the root of a branch.
  std::optional<std::string_view> parentId;
  /// The segment the line was appended to; absent in lines of writers that did not name it.
  std::optional<std::string_view> segmentId;

  bool operator==(const EntryLineLinks&) const = default;
};

/// The links of an entry line as the log writes one (sorted keys, the event first), read from
/// the members after the event without decoding it: a walk along a long branch needs only these
/// and decodes just the entries it hands out. Nothing for a header, a footer, an id or parent
/// written with escapes or other than printable ASCII, or any other shape: the caller then
/// decodes the line in full.
[[nodiscard]] std::optional<EntryLineLinks> readEntryLineLinks(std::string_view line);

/// What a damaged entry line (cut short, garbled, or no longer decoding) still shows of its
/// links, read as the writer lays them out. Views into the line.
struct DamagedLineLinks {
  /// Absent when the id is cut off or not of the form the writer gives ids.
  std::optional<std::string_view> id;
  /// Absent when nothing shows the parent. A damaged line never shows a root: a parent member
  /// gone reads the same as a root's line, and taking it for one would cut off everything
  /// stored before it.
  std::optional<std::string_view> parentId;
  /// The segment the line names, where it still shows one.
  std::optional<std::string_view> segmentId;

  bool operator==(const DamagedLineLinks&) const = default;
};

/// The links `line` still shows after its event: the id, the parent when the member after the
/// id is whole and of the form the writer gives ids (the id itself may be damaged), and the
/// segment when its member follows whole. A member there under a name the writer never gives
/// it, followed by the segment's, is the parent under a garbled key.
[[nodiscard]] DamagedLineLinks readDamagedLineLinks(std::string_view line);

/// The base parent a segment header line holds under a garbled key: the writer puts it first,
/// so a first member of a name no header has, holding an id of the form the log gives them, is
/// that parent. Nothing for any other line. A view into the line.
[[nodiscard]] std::optional<std::string_view> readGarbledBaseParent(std::string_view line);

}  // namespace brivel::agent
