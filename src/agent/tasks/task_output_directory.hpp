#pragma once

#include <string>

namespace brivel::agent {

class ExecutionEnv;

/// A fresh private directory holding a background task's output file. It is removed again
/// unless the task was started, so a task refused at the session's limit leaves nothing
/// behind. Lives on the calling thread for the span of one tool call.
class TaskOutputDirectory {
 public:
  TaskOutputDirectory(const ExecutionEnv& env, const std::string& prefix);
  ~TaskOutputDirectory();

  TaskOutputDirectory(const TaskOutputDirectory&) = delete;
  TaskOutputDirectory& operator=(const TaskOutputDirectory&) = delete;

  /// "<directory>/output.txt", which the task creates when it first writes.
  [[nodiscard]] const std::string& outputPath() const noexcept { return outputPath_; }
  /// The task started: its output outlives this object.
  void keep() noexcept { kept_ = true; }

 private:
  const ExecutionEnv& env_;
  std::string directory_;
  std::string outputPath_;
  bool kept_ = false;
};

}  // namespace brivel::agent
