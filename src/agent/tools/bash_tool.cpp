/*
 * Runs one shell command through the execution environment and turns its result into the text and
 * details the model receives. The command and its time limit are read from loosely typed JSON, the
 * environment streams chunks to the update handler while the command runs, and the collected
 * output is then joined, labelled with a timeout or exit status and cut to size. Cutting comes
 * last because it decides both what is shown and whether the whole text goes to a temp file. The
 * tool keeps no state between calls.
 */
#include "agent/tools/bash_tool.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "agent/env/execution_env.hpp"
#include "platform/masked_hash.hpp"
#include "platform/system_log.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

constexpr int64_t kMillisecondsPerSecond = 1000;

// Blank in any script: a no-break or ideographic space counts as much as an ASCII one.
bool isBlankText(std::string_view text) { return platform::trimWhitespace(text).empty(); }

// UTF-8 continuation bytes have the bit pattern 10xxxxxx, so masking with 0xC0 leaves 0x80: 0xA9
// qualifies, while 'A' (0x41) gives 0x40.
bool isUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

std::string BashTool::name() const { return "bash"; }
std::string BashTool::label() const { return "Bash"; }
std::string BashTool::description() const {
  return fmt::format(
      "Execute a bash command in the current working directory. Returns stdout and stderr. "
      "Output is truncated to last {} lines or {}KB (whichever is hit first). If truncated, full "
      "output is saved to a temp file. Optionally provide a timeout in seconds.",
      bashMaxLines, bashMaxBytes / 1024);
}
std::string BashTool::promptSnippet() const {
  return "Execute bash commands (ls, grep, find, etc.)";
}

// The timeout is declared as an integer, but timeoutMsFromArgument also takes a fractional number
// if one arrives.
JSONValue BashTool::parameters() const {
  return JSONValue::object({
      {"type", "object"},
      {"properties",
       JSONValue::object({
           {"command", toolParameter("string", "Bash command to execute")},
           {"timeout",
            toolParameter("integer", "Timeout in seconds (optional, no default timeout)")},
       })},
      {"required", JSONValue::array({"command"})},
  });
}

// Integers and doubles take separate paths because the JSON value holds them as different types;
// another type, such as a string, ends at the default. For example, 30 gives 30000, 1.5 gives
// 1500, and 0 or -5 gives 120000.
int64_t BashTool::timeoutMsFromArgument(const JSONValue* timeout) {
  if (timeout == nullptr) return defaultTimeoutMs;
  constexpr int64_t kMaxSeconds = maxTimeoutMs / kMillisecondsPerSecond;
  if (const auto* seconds = timeout->getIf<int64_t>()) {
    if (*seconds <= 0) return defaultTimeoutMs;
    // The limit is compared in seconds, before the multiplication, so a huge integer cannot
    // overflow int64_t: 7200 and above give maxTimeoutMs.
    if (*seconds >= kMaxSeconds) return maxTimeoutMs;
    return *seconds * kMillisecondsPerSecond;
  }
  const auto* seconds = timeout->getIf<double>();
  if (seconds == nullptr || !std::isfinite(*seconds)) return defaultTimeoutMs;
  // Compared as a double before any conversion, so no value out of range is ever converted.
  const double milliseconds = std::trunc(*seconds * static_cast<double>(kMillisecondsPerSecond));
  // After truncation a value under one millisecond is 0, so 0.0004 seconds gets the default
  // instead of a limit of zero.
  if (!(milliseconds >= 1.0)) return defaultTimeoutMs;
  if (milliseconds >= static_cast<double>(maxTimeoutMs)) return maxTimeoutMs;
  return static_cast<int64_t>(milliseconds);
}

BashTool::TruncatedOutput BashTool::truncateOutput(
    std::string text, const ExecutionEnv& env, bool isAlreadyTruncated, int64_t droppedLineFeeds,
    const std::optional<std::string>& keptFullOutputPath,
    const std::optional<std::string>& keptFullOutputError) {
  // Counts the pieces between line feeds, so a text that ends in a line feed has an empty last
  // piece: "a\nb\n" counts as three.
  const auto keptLineCount =
      static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const auto lineCount =
      keptLineCount +
      (isAlreadyTruncated ? static_cast<std::size_t>(std::max<int64_t>(droppedLineFeeds, 0)) : 0);
  if (!isAlreadyTruncated && lineCount <= bashMaxLines && text.size() <= bashMaxBytes) {
    return TruncatedOutput{std::move(text), false, std::nullopt, std::nullopt};
  }
  TruncatedOutput result;
  result.truncated = true;
  // Here `text` is only the output's end, and saving it would produce a file that is not the full
  // output, so the environment's own path or error is carried over.
  if (isAlreadyTruncated) {
    result.fullOutputPath = keptFullOutputPath;
    result.fullOutputError = keptFullOutputError;
  } else {
    std::optional<std::string> path;
    // Failing to save must not lose the command's result: the error goes into the notice and the
    // location reads "unavailable". The path is stored only after the write succeeds, so a failed
    // write is never named as the full output.
    try {
      path = env.createTempFile("bash-output", ".txt");
      env.writeFile(*path, text);
      result.fullOutputPath = std::move(path);
    } catch (const std::exception& error) {
      result.fullOutputError = error.what();
    }
  }
  const auto location = result.fullOutputPath.value_or("unavailable");
  const auto errorSuffix =
      result.fullOutputError ? " (" + *result.fullOutputError + ")" : std::string();

  if (lineCount > bashMaxLines) {
    // The start of the last shown pieces: just after the line feed that ends the
    // (keptLineCount - shownLineCount)th piece. Lines the environment cut are counted as
    // dropped too.
    const auto shownLineCount = std::min(keptLineCount, bashMaxLines);
    // With 2500 pieces, 500 are skipped and the notice reports 500 lines; had the environment
    // dropped 300 line feeds before them, it would report 800. Fewer pieces are skipped than
    // exist, so each search finds a line feed.
    std::size_t cut = 0;
    for (std::size_t skipped = 0; skipped < keptLineCount - shownLineCount; ++skipped) {
      cut = text.find('\n', cut) + 1;
    }
    result.display = fmt::format("[... {} earlier lines truncated. Full output: {}{}]\n{}",
                                 lineCount - shownLineCount, location, errorSuffix,
                                 std::string_view(text).substr(cut));
    return result;
  }
  // A cut inside a multi-byte character moves forward to the next character's first byte, so valid
  // UTF-8 stays valid at the price of up to three bytes. If the environment cut the output and the
  // rest is within both limits, `cut` is 0 and all of `text` follows the notice.
  std::size_t cut = text.size() > bashMaxBytes ? text.size() - bashMaxBytes : 0;
  while (cut < text.size() && isUtf8Continuation(text[cut])) ++cut;
  result.display = fmt::format("[... output truncated to last {} KB. Full output: {}{}]\n{}",
                               bashMaxBytes / 1024, location, errorSuffix,
                               std::string_view(text).substr(cut));
  return result;
}

AgentToolResult BashTool::execute(const std::string& /*toolCallId*/, const JSONValue& args,
                                  const std::shared_ptr<ExecutionEnv>& env,
                                  const AgentToolUpdateHandler& onUpdate,
                                  const std::shared_ptr<platform::CancellationSignal>& signal) const {
  const auto* object = args.getIf<JSONValue::Object>();
  const std::string* rawCommand = nullptr;
  const JSONValue* timeout = nullptr;
  if (object != nullptr) {
    if (auto it = object->find("command"); it != object->end()) {
      rawCommand = it->second.getIf<std::string>();
    }
    if (auto it = object->find("timeout"); it != object->end()) timeout = &it->second;
  }
  if (rawCommand == nullptr) {
    return AgentToolResult{{ContentBlock::text("missing command argument")}, nullptr, {}};
  }
  // A leading "!!" is a marker, not part of the command: "!! ls" runs "ls" and sets
  // excludeFromContext in the details.
  const bool isExcludedFromContext = rawCommand->starts_with("!!");
  const std::string command =
      isExcludedFromContext
          ? std::string(platform::trimHorizontalWhitespace(std::string_view(*rawCommand).substr(2)))
          : *rawCommand;

  // Which command ran stays private: a command may carry a token or a private path. The hash
  // still tells two runs of one command apart from runs of another.
  platform::writeSystemLog(platform::SystemLogLevel::info, "bash",
                           "spawn cmd=" + platform::maskedHash(command));

  ExecutionEnvExecOptions options;
  options.timeoutMs = timeoutMsFromArgument(timeout);
  options.workingDir = env->cwd();
  auto result = env->execStreaming(
      command, options,
      [&onUpdate](std::string_view chunk) {
        if (onUpdate) onUpdate(AgentToolUpdate::textDelta(std::string(chunk)));
      },
      signal);

  std::string text = std::move(result.standardOutput);
  // Standard error follows standard output on a new line and is left out when blank, so the order
  // in which the two were interleaved is not kept.
  if (!isBlankText(result.standardError)) {
    if (!text.empty()) text += '\n';
    text += result.standardError;
  }
  // Checked before a status line is added, since that line would make the text non-blank. A
  // missing exit code does not equal 0, so it reads as a failure.
  if (isBlankText(text)) {
    text = result.exitCode == 0 ? "(no output)" : "(command failed with no output)";
  }
  // A timeout takes precedence over the exit code in the text; the details carry both.
  if (result.timedOut) {
    text = "[timed out]\n" + text;
  } else if (result.exitCode && *result.exitCode != 0) {
    text = fmt::format("[exit {}]\n{}", *result.exitCode, text);
  }

  auto output = truncateOutput(std::move(text), *env, result.truncated, result.droppedLineFeeds,
                               result.fullOutputPath, result.fullOutputError);
  JSONValue::Object details{
      {"command", command},
      {"exitCode", result.exitCode ? JSONValue(int64_t{*result.exitCode}) : JSONValue(nullptr)},
      {"truncated", output.truncated},
      {"cancelled", result.cancelled},
      {"timedOut", result.timedOut},
  };
  // These keys appear only when they have something to say, whereas exitCode is always present and
  // null when the run gave none.
  if (output.fullOutputPath) details["fullOutputPath"] = *output.fullOutputPath;
  if (output.fullOutputError) details["fullOutputError"] = *output.fullOutputError;
  if (isExcludedFromContext) details["excludeFromContext"] = true;
  if (result.confinement) details["sandbox"] = *result.confinement;
  return AgentToolResult{{ContentBlock::text(std::move(output.display))},
                         JSONValue(std::move(details)), {}};
}

}  // namespace brivel::agent
