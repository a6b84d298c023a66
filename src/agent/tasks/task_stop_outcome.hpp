#pragma once

namespace brivel::agent {

/// What a request to stop a task found: no task of that id, a task that had already ended,
/// or a running task, which has now been asked to stop.
enum class TaskStopOutcome { notFound, alreadyFinished, stopping };

}  // namespace brivel::agent
