#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace brivel::agent {

/// A progress report of a running tool, passed to execute's update callback from any thread.
/// The harness turns each into the public tool-call update of the same case. A plain value.
class AgentToolUpdate {
 public:
  enum class Kind { textDelta, status, progress };

  /// A further piece of the tool's running output, appended to what came before.
  struct TextDelta {
    std::string text;
  };
  /// The tool's current status line, replacing any earlier one.
  struct Status {
    std::string text;
  };
  /// Units of work done, and out of how many when known.
  struct Progress {
    int64_t completed = 0;
    std::optional<int64_t> total;
  };

  static AgentToolUpdate textDelta(std::string text) {
    return AgentToolUpdate(TextDelta{std::move(text)});
  }
  static AgentToolUpdate status(std::string text) {
    return AgentToolUpdate(Status{std::move(text)});
  }
  static AgentToolUpdate progress(int64_t completed, std::optional<int64_t> total) {
    return AgentToolUpdate(Progress{completed, total});
  }

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(case_.index()); }
  /// The payload when the value is of case T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&case_);
  }
  template <class T>
  [[nodiscard]] T* getIf() noexcept {
    return std::get_if<T>(&case_);
  }

 private:
  using Case = std::variant<TextDelta, Status, Progress>;
  // Builds the payload in place: a command's output can bring millions of updates.
  template <class Payload>
  explicit AgentToolUpdate(Payload payload)
      : case_(std::in_place_type<Payload>, std::move(payload)) {}

  Case case_;
};

}  // namespace brivel::agent
