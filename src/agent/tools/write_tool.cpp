#include "agent/tools/write_tool.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "agent/env/execution_env.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/tools/tool_path.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

// Writing replaces the item at the path with a new file, which would silently take the place
// of a pipe, device or socket some other program relies on. A path with nothing there, or one
// that cannot be described, is left to the write.
void refuseReplacingSpecialItem(const ExecutionEnv& env, const std::string& path) {
  std::optional<FileInfo> info;
  try {
    info = env.fileInfo(path);
    if (info->isSymlink) info = env.fileInfo(env.realPath(path));
  } catch (const std::exception&) {
    return;
  }
  if (!info->isFile && !info->isDirectory) {
    throw AgentError::storage(StorageFailure::writeFailed(path, "Not a regular file"));
  }
}

}  // namespace

std::string WriteTool::name() const { return "write"; }
std::string WriteTool::label() const { return "Write"; }
std::string WriteTool::description() const {
  return "Write content to a file. Creates the file if it doesn't exist, overwrites if it does. "
         "Automatically creates parent directories.";
}
std::string WriteTool::promptSnippet() const { return "Create or overwrite files"; }
std::vector<std::string> WriteTool::promptGuidelines() const {
  return {"Use write only for new files or complete rewrites."};
}

JSONValue WriteTool::parameters() const {
  return JSONValue::object({
      {"type", "object"},
      {"properties",
       JSONValue::object({
           {"path", toolParameter("string", "Path to the file to write (relative or absolute)")},
           {"content", toolParameter("string", "Content to write to the file")},
       })},
      {"required", JSONValue::array({"path", "content"})},
  });
}

AgentToolResult WriteTool::execute(
    const std::string& /*toolCallId*/, const JSONValue& args,
    const std::shared_ptr<ExecutionEnv>& env, const AgentToolUpdateHandler& /*onUpdate*/,
    const std::shared_ptr<platform::CancellationSignal>& signal) const {
  const auto* object = args.getIf<JSONValue::Object>();
  const std::string* path = nullptr;
  const std::string* content = nullptr;
  if (object != nullptr) {
    if (auto it = object->find("path"); it != object->end()) path = it->second.getIf<std::string>();
    if (auto it = object->find("content"); it != object->end()) {
      content = it->second.getIf<std::string>();
    }
  }
  if (path == nullptr || content == nullptr) {
    return AgentToolResult{{ContentBlock::text("missing path or content")}, nullptr, {}};
  }
  // cwd is asked for only when the path needs it.
  const auto resolved =
      path->starts_with('/') ? *path : resolveToolPath(*path, env->cwd());
  refuseReplacingSpecialItem(*env, resolved);
  // The last moment a Stop can keep the file as it was: the write itself is not cut short.
  if (signal) signal->throwIfCancelled();
  env->createDir(parentOfToolPath(resolved), true);
  env->writeFile(resolved, *content);
  const auto totalLines =
      static_cast<int64_t>(std::count(content->begin(), content->end(), '\n')) + 1;
  return AgentToolResult{
      {ContentBlock::text("Wrote " + resolved)},
      JSONValue::object({{"path", resolved}, {"totalLines", totalLines}}),
      {}};
}

}  // namespace brivel::agent
