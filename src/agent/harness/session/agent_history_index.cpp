#include "agent/harness/session/agent_history_index.hpp"

#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const AgentHistoryIndex& value) {
  json = Json::object();
  platform::set(json, "version", value.version);
  platform::set(json, "entries", value.entries);
}

void from_json(const Json& json, AgentHistoryIndex& value) {
  platform::requireObject(json);
  value.version = platform::required<int64_t>(json, "version");
  value.entries =
      platform::required<std::map<std::string, AgentHistoryIndexRecord>>(json, "entries");
}

}  // namespace brivel::agent
