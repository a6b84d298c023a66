#pragma once

#include <string>
#include <utility>

namespace brivel::agent {

/// How a background task ended: its work returned (`success`, with what it returned, by the
/// task tools' convention the path of the task's output file), failed (`failure`, with the
/// error's text) or was stopped (`cancelled`). A plain value.
class ExitStatus {
 public:
  enum class Case { success, failure, cancelled };

  static ExitStatus success(std::string output) {
    return ExitStatus(Case::success, std::move(output));
  }
  static ExitStatus failure(std::string error) {
    return ExitStatus(Case::failure, std::move(error));
  }
  static ExitStatus cancelled() { return ExitStatus(Case::cancelled, {}); }

  [[nodiscard]] Case kind() const noexcept { return kind_; }
  /// The output of a success or the error of a failure; empty for a cancellation.
  [[nodiscard]] const std::string& text() const noexcept { return text_; }

  bool operator==(const ExitStatus&) const = default;

 private:
  ExitStatus(Case kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Case kind_;
  std::string text_;
};

}  // namespace brivel::agent
