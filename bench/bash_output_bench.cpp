// How fast command output streams through the bash tool, and how much memory the tool keeps
// while a command writes far more than it holds: a gigabyte of output must pass at 100 MB/s or
// more with the process's peak resident memory under 64 MB. Through the agent core with a
// listener that costs 2 µs per event, 2 GB of output must keep the peak resident memory under
// 64 MB, and the tool call must end within 1 s of the command's end.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "agent/ai/assistant_message_event.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/loop/agent_core.hpp"
#include "agent/tools/bash_tool.hpp"
#include "peak_resident.hpp"
#include "platform/channel.hpp"

namespace bash_output_bench {

using brivel::agent::AgentToolUpdate;
using brivel::agent::JSONValue;

constexpr int64_t kMebibyte = 1'048'576;

// One command writing `mebibytes` MiB, run through the tool; counts what reached the updates.
// The command is `before` + the size in MiB + "M" + `after`.
void streamThroughBashTool(benchmark::State& state, const char* before, const char* after) {
  const auto mebibytes = state.range(0);
  const auto scratch = std::filesystem::temp_directory_path() / "brivel-bash-bench";
  auto env = std::make_shared<brivel::agent::PosixExecutionEnv>(
      std::string(), brivel::agent::PosixExecutionEnvSettings{scratch.string()});
  const auto command = before + std::to_string(mebibytes) + "M" + after;
  const brivel::agent::BashTool tool;
  int64_t streamed = 0;
  int64_t updates = 0;
  brivel::bench::resetPeakResidentToLive();
  const auto onUpdate = [&](const AgentToolUpdate& update) {
    ++updates;
    if (const auto* delta = update.getIf<AgentToolUpdate::TextDelta>()) {
      streamed += static_cast<int64_t>(delta->text.size());
    }
  };
  for (auto _ : state) {
    streamed = 0;
    updates = 0;
    const auto result = tool.execute("bench", JSONValue::object({{"command", command}}), env,
                                     onUpdate, nullptr);
    benchmark::DoNotOptimize(result);
  }
  if (streamed != mebibytes * kMebibyte) {
    state.SkipWithError("the updates did not carry the whole output");
    return;
  }
  state.SetBytesProcessed(state.iterations() * mebibytes * kMebibyte);
  state.counters["updates"] = static_cast<double>(updates);
  state.counters["peakRssMB"] = brivel::bench::peakResidentMiB();
  std::filesystem::remove_all(scratch);
}

// Long lines: chunks are cut at the 4096-byte limit.
void unbrokenOutput(benchmark::State& state) {
  streamThroughBashTool(state, "head -c ", " /dev/zero | tr '\\0' a");
}
// Lines of 80 bytes: one chunk per line.
void lineOutput(benchmark::State& state) {
  const auto line = "yes " + std::string(79, 'a') + " | head -c ";
  streamThroughBashTool(state, line.c_str(), "");
}
// Two-byte lines, the worst case for per-line chunks.
void shortLineOutput(benchmark::State& state) {
  streamThroughBashTool(state, "yes | head -c ", "");
}

// A model that first asks for one bash call of `command`, then answers "done".
brivel::agent::StreamFn scriptedModel(const std::string& command) {
  using namespace brivel::agent;
  return [command](const Model&, const Context& context, const StreamOptions&) {
    auto [sender, receiver] = brivel::platform::Channel<AssistantMessageEvent>::make();
    AssistantMessage reply;
    reply.api = "bench";
    reply.provider = "bench";
    reply.model = "bench";
    const bool hasToolResult = context.messages.size() > 1;
    if (hasToolResult) {
      reply.content.push_back(AssistantContentBlock::text("done", std::nullopt));
      reply.stopReason = StopReason::stop;
    } else {
      const AgentToolCallBlock call{"call-1", "bash", JSONValue::object({{"command", command}}),
                                    std::nullopt};
      reply.content.push_back(AssistantContentBlock::toolCall(call));
      reply.stopReason = StopReason::toolUse;
    }
    sender.send(AssistantMessageEvent::start(AssistantMessage{}));
    sender.send(AssistantMessageEvent::done(reply.stopReason, reply));
    sender.finish();
    return std::move(receiver);
  };
}

// 2 GiB of 80-byte lines through the bash tool inside an AgentCore whose one listener spends
// 2 µs on every event. Reports the peak resident memory during the run and how long after the
// command's end its tool call ended.
void throughAgentCoreWithSlowListener(benchmark::State& state) {
  using namespace brivel::agent;
  using Clock = std::chrono::system_clock;
  const auto mebibytes = state.range(0);
  const auto scratch = std::filesystem::temp_directory_path() / "brivel-bash-core-bench";
  std::filesystem::create_directories(scratch);
  const auto endMarker = (scratch / "command-end").string();
  // The command's last step notes when it ended, in nanoseconds of the system clock.
  const auto command = "yes " + std::string(79, 'a') + " | head -c " +
                       std::to_string(mebibytes) + "M; date +%s%N > '" + endMarker + "'";
  AgentCore core{AgentState{"", Model{}, ReasoningLevel::off, {std::make_shared<BashTool>()}},
                 std::nullopt,
                 ToolExecutionMode::parallel,
                 QueueMode::oneAtATime,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 scriptedModel(command),
                 defaultConvertToLlm};
  core.setEnv(std::make_shared<PosixExecutionEnv>(
      std::string(), PosixExecutionEnvSettings{(scratch / "private").string()}));
  int64_t updates = 0;
  int64_t streamed = 0;
  Clock::time_point toolEndAt;
  core.subscribe([&](const AgentLoopEvent& event, const auto&) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2);
    if (const auto* update = event.getIf<AgentLoopEvent::ToolExecutionUpdate>()) {
      ++updates;
      if (const auto* delta = update->update.getIf<AgentToolUpdate::TextDelta>()) {
        streamed += static_cast<int64_t>(delta->text.size());
      }
    }
    if (event.kind() == AgentLoopEvent::Kind::toolExecutionEnd) toolEndAt = Clock::now();
    while (std::chrono::steady_clock::now() < until) {
    }
  });
  double endGapMs = 0;
  brivel::bench::resetPeakResidentToLive();
  for (auto _ : state) {
    core.setMessages({});
    core.prompt("run it", {});
    std::ifstream marker(endMarker);
    int64_t commandEndNs = 0;
    marker >> commandEndNs;
    const auto commandEndAt = Clock::time_point(
        std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(commandEndNs)));
    endGapMs = std::chrono::duration<double, std::milli>(toolEndAt - commandEndAt).count();
  }
  const auto peakMiB = brivel::bench::peakResidentMiB();
  state.SetBytesProcessed(state.iterations() * mebibytes * kMebibyte);
  state.counters["updates"] = static_cast<double>(updates);
  state.counters["streamedMB"] = static_cast<double>(streamed) / kMebibyte;
  state.counters["peakRssMB"] = peakMiB;
  state.counters["toolEndAfterCommandEndMs"] = endGapMs;
  std::filesystem::remove_all(scratch);
}

// `yes` through the bash tool inside an AgentCore with the 2 µs listener, aborted after
// 300 ms: how long after the abort the tool call ended (goal: within 100 ms).
void abortOfAChattyCommand(benchmark::State& state) {
  using namespace brivel::agent;
  using Clock = std::chrono::steady_clock;
  const auto scratch = std::filesystem::temp_directory_path() / "brivel-bash-abort-bench";
  AgentCore core{AgentState{"", Model{}, ReasoningLevel::off, {std::make_shared<BashTool>()}},
                 std::nullopt,
                 ToolExecutionMode::parallel,
                 QueueMode::oneAtATime,
                 std::nullopt,
                 std::nullopt,
                 std::nullopt,
                 scriptedModel("yes"),
                 defaultConvertToLlm};
  core.setEnv(std::make_shared<PosixExecutionEnv>(
      std::string(), PosixExecutionEnvSettings{(scratch / "private").string()}));
  Clock::time_point toolEndAt;
  core.subscribe([&](const AgentLoopEvent& event, const auto&) {
    const auto until = Clock::now() + std::chrono::microseconds(2);
    if (event.kind() == AgentLoopEvent::Kind::toolExecutionEnd) toolEndAt = Clock::now();
    while (Clock::now() < until) {
    }
  });
  double abortToEndMs = 0;
  for (auto _ : state) {
    core.setMessages({});
    Clock::time_point abortAt;
    std::jthread aborter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      abortAt = Clock::now();
      core.abort();
    });
    try {
      core.prompt("run it", {});
    } catch (const AgentError&) {
      // The abort's cancellation is the expected end.
    }
    aborter.join();
    abortToEndMs = std::chrono::duration<double, std::milli>(toolEndAt - abortAt).count();
  }
  state.counters["toolEndAfterAbortMs"] = abortToEndMs;
  std::filesystem::remove_all(scratch);
}

BENCHMARK(abortOfAChattyCommand)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(throughAgentCoreWithSlowListener)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(unbrokenOutput)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(lineOutput)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(shortLineOutput)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace bash_output_bench
