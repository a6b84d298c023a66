#pragma once

#include <functional>
#include <memory>
#include <string>

#include "agent/harness/sub_harness_context.hpp"

namespace brivel::platform {
class CancellationSignal;
}  // namespace brivel::platform

namespace brivel::agent {

class AgentHarness;
class ExecutionEnv;
class TaskWriter;

/// The instructions of a sub-agent the model gave none.
inline constexpr const char* kDefaultSubAgentInstructions = "You are a helpful assistant.";

/// Makes a sub-agent's harness: the extension context's sub-harness factory.
using SubHarnessFactory =
    std::function<std::shared_ptr<AgentHarness>(SubHarnessContext, std::string)>;

/// Runs `prompt` as a user turn of the sub-agent and returns the text of its final answer
/// (every text block, in order, joined without a separator). When `signal` is cancelled the
/// sub-agent's turn is aborted, and once it has ended this throws CancellationError, so a
/// stopped sub-agent has really stopped when its caller learns of it.
std::string runSubAgentTurn(const std::shared_ptr<AgentHarness>& harness,
                            const std::string& prompt,
                            const std::shared_ptr<platform::CancellationSignal>& signal);

/// The work of a background sub-agent task: runs the turn as runSubAgentTurn does and keeps a
/// non-empty answer whole in the file `outputPath` and in the task's output. Returns that path,
/// or the empty text for an empty answer, so that no path to a missing file reaches the model.
std::string runSubAgentTask(const std::shared_ptr<AgentHarness>& harness,
                            const std::string& prompt, const ExecutionEnv& env,
                            const std::string& outputPath, const TaskWriter& writer,
                            const std::shared_ptr<platform::CancellationSignal>& signal);

}  // namespace brivel::agent
