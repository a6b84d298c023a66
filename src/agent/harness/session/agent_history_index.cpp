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

AgentHistoryIndex decodeAgentHistoryIndexDocument(std::string_view text) {
  // The index is the one document with thousands of keys. The ordered Json finds every key of
  // an object by a linear search, so parsing n records into it costs n^2 comparisons (seconds
  // for a long session); the sorted json takes log n, and only each small record and the few
  // top-level members pass through the ordered form.
  const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    throw platform::JsonDecodingError::dataCorrupted("The given data was not valid JSON.");
  }
  Json shell;
  const nlohmann::json* records = nullptr;
  if (document.is_object()) {
    shell = Json::object();
    for (const auto& [key, value] : document.items()) {
      if (key == "entries" && value.is_object()) {
        records = &value;
        shell[key] = Json::object();
      } else {
        shell[key] = Json(value);
      }
    }
  } else {
    shell = Json(document);
  }
  auto index = platform::decode<AgentHistoryIndex>(shell);
  if (records == nullptr) return index;
  for (const auto& [id, record] : records->items()) {
    try {
      index.entries.insert_or_assign(id, platform::decode<AgentHistoryIndexRecord>(Json(record)));
    } catch (const platform::JsonDecodingError& error) {
      throw error.within(id).within("entries");
    }
  }
  return index;
}

}  // namespace brivel::agent
