#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/loop/agent_tool.hpp"

namespace brivel::agent {

/// The "bash" tool: runs one shell command in the environment's working directory and hands
/// back its output, cut to the last lines or bytes with the whole output kept in a file.
/// Output chunks are passed on as text-delta updates while the command runs. Immutable; any
/// number of calls may run at once.
class BashTool final : public AgentTool {
 public:
  /// Lines kept when the output is cut by lines.
  static constexpr std::size_t bashMaxLines = 2000;
  /// UTF-8 bytes kept when the output is cut by bytes.
  static constexpr std::size_t bashMaxBytes = 50 * 1024;
  /// The time limit when the model gives none, or one that is not a positive finite number.
  static constexpr int64_t defaultTimeoutMs = 120'000;
  /// The longest time limit a model can ask for: two hours.
  static constexpr int64_t maxTimeoutMs = 2 * 60 * 60 * 1000;

  /// What the model is shown of an output, and where the whole of it went.
  struct TruncatedOutput {
    std::string display;
    bool truncated = false;
    std::optional<std::string> fullOutputPath;
    std::optional<std::string> fullOutputError;
    bool operator==(const TruncatedOutput&) const = default;
  };

  BashTool() = default;

  [[nodiscard]] std::string name() const override;
  [[nodiscard]] std::string label() const override;
  [[nodiscard]] std::string description() const override;
  [[nodiscard]] JSONValue parameters() const override;
  [[nodiscard]] std::string promptSnippet() const override;

  /// A bad "command" comes back as the result "missing command argument"; a command that
  /// fails, times out or is cancelled is an ordinary result. Throws only what the
  /// environment throws when it cannot run the command.
  [[nodiscard]] AgentToolResult execute(
      const std::string& toolCallId, const JSONValue& args,
      const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& onUpdate,
      const std::shared_ptr<platform::CancellationSignal>& signal) const override;

  /// The time limit in milliseconds for the "timeout" argument (seconds) as the model sent it:
  /// the default for a missing, non-numeric, non-positive or non-finite value, at most
  /// maxTimeoutMs.
  [[nodiscard]] static int64_t timeoutMsFromArgument(const JSONValue* timeout);

  /// `text` unchanged when it is within both limits, else its last lines or bytes behind a
  /// notice naming where the whole text is. The whole text is saved through `env` unless the
  /// environment already cut the output (`isAlreadyTruncated`, as ProcessResult gives it):
  /// then `text` holds only the output's end, `droppedLineFeeds` counts the line feeds cut
  /// before it (so the notice counts every line left out), and the environment's file
  /// (`keptFullOutputPath`, or why there is none in `keptFullOutputError`) is named.
  [[nodiscard]] static TruncatedOutput truncateOutput(
      std::string text, const ExecutionEnv& env, bool isAlreadyTruncated, int64_t droppedLineFeeds,
      const std::optional<std::string>& keptFullOutputPath,
      const std::optional<std::string>& keptFullOutputError);
};

}  // namespace brivel::agent
