#include "agent/tools/write_tool.hpp"

#include <algorithm>
#include <cstdint>

#include "agent/env/execution_env.hpp"
#include "agent/tools/tool_path.hpp"

namespace brivel::agent {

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
           {"path", JSONValue::object({{"type", "string"},
                                       {"description",
                                        "Path to the file to write (relative or absolute)"}})},
           {"content", JSONValue::object({{"type", "string"},
                                          {"description", "Content to write to the file"}})},
       })},
      {"required", JSONValue::array({"path", "content"})},
  });
}

AgentToolResult WriteTool::execute(const std::string& /*toolCallId*/, const JSONValue& args,
                                   const std::shared_ptr<ExecutionEnv>& env,
                                   const AgentToolUpdateHandler& /*onUpdate*/,
                                   const std::shared_ptr<platform::CancellationSignal>&
                                   /*signal*/) const {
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
