#include "agent/tasks/sub_agent_turn.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "agent/env/execution_env.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/tasks/task_writer.hpp"
#include "platform/cancellation_observer.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {

std::string runSubAgentTurn(const std::shared_ptr<AgentHarness>& harness,
                            const std::string& prompt,
                            const std::shared_ptr<platform::CancellationSignal>& signal) {
  signal->throwIfCancelled();
  std::mutex mutex;
  std::condition_variable changed;
  bool stopRequested = false;
  bool turnEnded = false;
  // Aborting waits for the harness, which a cancellation observer must not do, so a thread
  // of the call's own carries the stop over.
  std::jthread stopper([&] {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopRequested || turnEnded; });
    // An abort that comes before the prompt is queued finds nothing to stop, so it is
    // repeated until the turn has ended.
    while (!turnEnded) {
      lock.unlock();
      (void)harness->abort();
      lock.lock();
      changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return turnEnded; });
    }
  });
  const platform::CancellationObserver observer(*signal, [&] {
    std::scoped_lock lock(mutex);
    stopRequested = true;
    changed.notify_all();
  });
  auto endStopper = [&] {
    {
      std::scoped_lock lock(mutex);
      turnEnded = true;
    }
    changed.notify_all();
    stopper.join();
  };
  std::string answer;
  try {
    const auto reply = harness->prompt(prompt);
    for (const auto& block : reply.content) {
      if (const auto* text = block.getIf<AssistantContentBlock::Text>()) answer += text->text;
    }
  } catch (...) {
    endStopper();
    signal->throwIfCancelled();
    throw;
  }
  endStopper();
  signal->throwIfCancelled();
  return answer;
}

std::string runSubAgentTask(const std::shared_ptr<AgentHarness>& harness,
                            const std::string& prompt, const ExecutionEnv& env,
                            const std::string& outputPath, const TaskWriter& writer,
                            const std::shared_ptr<platform::CancellationSignal>& signal) {
  const auto answer = runSubAgentTurn(harness, prompt, signal);
  if (answer.empty()) return {};
  env.writeFile(outputPath, answer);
  writer.write(answer);
  return outputPath;
}

}  // namespace brivel::agent
