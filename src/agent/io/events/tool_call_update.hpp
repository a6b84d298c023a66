#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// One update reported by a running tool: a piece of its output text, a short status line,
/// or progress counts. Carried by `ToolCallExecutionUpdated`. A plain value; the counts of a
/// progress are stored as given, unchecked.
class ToolCallUpdate {
 public:
  enum class Kind { textDelta, status, progress };

  /// Units done so far and, when known, the number of units in all.
  struct Progress {
    int64_t completed = 0;
    std::optional<int64_t> total;

    bool operator==(const Progress&) const = default;
  };

  static ToolCallUpdate textDelta(std::string text);
  static ToolCallUpdate status(std::string text);
  static ToolCallUpdate progress(int64_t completed, std::optional<int64_t> total = std::nullopt);

  /// An empty text delta; exists so that readers can fill a value in place.
  ToolCallUpdate() = default;

  [[nodiscard]] Kind kind() const noexcept;
  /// The output text when this is a `textDelta`, else null.
  [[nodiscard]] const std::string* textDeltaIf() const noexcept;
  /// The status line when this is a `status`, else null.
  [[nodiscard]] const std::string* statusIf() const noexcept;
  /// The counts when this is a `progress`, else null.
  [[nodiscard]] const Progress* progressIf() const noexcept;

  /// Same case and equal payload: a text delta and a status with one text differ, and an
  /// absent total differs from a total of 0.
  friend bool operator==(const ToolCallUpdate& left, const ToolCallUpdate& right);

 private:
  struct TextDelta {
    std::string text;
  };
  struct Status {
    std::string text;
  };
  using Storage = std::variant<TextDelta, Status, Progress>;

  explicit ToolCallUpdate(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

void to_json(Json& json, const ToolCallUpdate& update);
void from_json(const Json& json, ToolCallUpdate& update);

}  // namespace brivel::agent
