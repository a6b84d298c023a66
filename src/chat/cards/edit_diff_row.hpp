#pragma once

#include <optional>
#include <string>

namespace brivel::chat {

/// One displayed line of an edit diff.
struct EditDiffRow {
  /// `skipped` stands for unchanged lines the diff leaves out.
  enum class Kind { added, removed, context, skipped };

  Kind kind = Kind::context;
  /// As written in the diff, without the spaces that right-align it; absent when the line
  /// carried none.
  std::optional<std::string> lineNumber;
  /// Without the diff's prefix, number and separator.
  std::string text;

  bool operator==(const EditDiffRow&) const = default;
};

}  // namespace brivel::chat
