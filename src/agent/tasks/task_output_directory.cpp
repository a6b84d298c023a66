#include "agent/tasks/task_output_directory.hpp"

#include "agent/env/execution_env.hpp"

namespace brivel::agent {

TaskOutputDirectory::TaskOutputDirectory(const ExecutionEnv& env, const std::string& prefix)
    : env_(env), directory_(env.createTempDir(prefix)), outputPath_(directory_ + "/output.txt") {}

TaskOutputDirectory::~TaskOutputDirectory() {
  if (kept_) return;
  try {
    env_.remove(directory_, true, true);
  } catch (...) {  // NOLINT(bugprone-empty-catch): an empty private folder left behind harms nothing
  }
}

}  // namespace brivel::agent
