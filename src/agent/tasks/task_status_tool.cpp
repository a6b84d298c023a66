/*
 * Answers a question about one task by looking its id up in a copy of the manager's records and
 * putting the state into a sentence. A running task adds what its output file holds so far, a
 * success adds its result, and a failure or cancellation adds no file text. Both file cases go
 * through readTaskOutputFile, which decides between the whole text and a preview. A missing or
 * unknown id comes back as an ordinary text result.
 */
#include "agent/tasks/task_status_tool.hpp"

#include <algorithm>
#include <exception>

#include "agent/env/execution_env.hpp"
#include "agent/tasks/task_manager.hpp"
#include "agent/tasks/task_texts.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

constexpr int64_t kTaskStatusMaxReadBytes = 51200;
constexpr std::size_t kTaskStatusPreviewCharacters = 2048;
constexpr std::size_t kTaskStatusPreviewReadBytes = 128 * 1024;

std::string readTaskOutputFile(const std::string& path, const ExecutionEnv& env) {
  try {
    const auto info = env.fileInfo(path);
    // 51200 bytes are returned whole, 51201 already give the preview. Its 128 KiB read leaves 64
    // bytes for each of 2048 characters, room for clusters of several code points.
    if (info.size <= kTaskStatusMaxReadBytes) return env.readTextFile(path);
    const auto start = readFilePrefix(path, kTaskStatusPreviewReadBytes);
    const auto preview = platform::prefixGraphemes(start, kTaskStatusPreviewCharacters);
    return "<persisted-output>\nOutput too large (" +
           formatMebibytes(static_cast<uint64_t>(info.size)) + " MB). Full output at: " + path +
           "\n\nPreview (first 2 KB):\n" + std::string(preview) +
           "\n\xE2\x80\xA6 [use bash to read more: tail -c 50000 " + path +
           "]\n</persisted-output>";
  } catch (const std::exception& error) {
    // A file that vanishes or cannot be read after the caller's exists check ends here, so the
    // task's state is still reported.
    return "[could not read " + path + ": " + error.what() + "]";
  }
}

}  // namespace

std::string TaskStatusTool::description() const {
  return "Check the status and output of a background task or agent";
}

JSONValue TaskStatusTool::parameters() const {
  return JSONValue::object(
      {{"type", "object"},
       {"properties",
        JSONValue::object(
            {{"id", toolParameter("string", "Task ID returned by Agent or Monitor.")}})},
       {"required", JSONValue::array({"id"})}});
}

std::string TaskStatusTool::promptSnippet() const {
  return "Check status and output of a background task or agent";
}

std::vector<std::string> TaskStatusTool::promptGuidelines() const {
  return {"Always use TaskStatus to check completion before reporting Agent or Monitor results "
          "to the user."};
}

AgentToolResult TaskStatusTool::execute(
    const std::string& /*toolCallId*/, const JSONValue& args,
    const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& /*onUpdate*/,
    const std::shared_ptr<platform::CancellationSignal>& /*signal*/) const {
  const auto id = stringArgument(args, "id");
  if (!id) return taskToolResult("Error: id is required");
  // A snapshot: record refers into it, so the state cannot change between the checks below even if
  // the task ends meanwhile.
  const auto records = taskManager_->processes();
  const auto found = std::find_if(records.begin(), records.end(),
                                  [&](const ProcessRecord& record) { return record.id == *id; });
  if (found == records.end()) return taskToolResult("Task " + *id + " not found.");
  const auto& record = *found;
  const auto quoted = "Task '" + record.summary + "'";
  if (!record.exitStatus) {
    auto text = quoted +
                " is still running. A mailbox item will be sent automatically when it "
                "completes \xE2\x80\x94 no need to poll.";
    if (record.outputPath) {
      const auto& owner = env->appendedFileEnv(*record.outputPath);
      // The file may not exist until the work first writes; until then just the sentence is sent.
      if (owner.exists(*record.outputPath)) {
        text += "\nOutput so far:\n" + readTaskOutputFile(*record.outputPath, owner);
      }
    }
    return taskToolResult(std::move(text));
  }
  switch (record.exitStatus->kind()) {
    case ExitStatus::Case::failure:
      return taskToolResult(quoted + " failed: " + record.exitStatus->text());
    case ExitStatus::Case::cancelled:
      return taskToolResult(quoted + " was cancelled.");
    case ExitStatus::Case::success:
      break;
  }
  const auto& output = record.exitStatus->text();
  if (output.empty()) return taskToolResult(quoted + " completed.");
  const auto& owner = env->appendedFileEnv(output);
  // The result may be a path or plain text; without a file of that name it is shown as it stands.
  return taskToolResult(quoted + " completed.\n" +
                        (owner.exists(output) ? readTaskOutputFile(output, owner) : output));
}

}  // namespace brivel::agent
