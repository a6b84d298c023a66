#pragma once

// The histories the lost-line tables damage, built through a session's manager, and what a
// history without its damaged entries reads as: the tables' oracle.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "agent/session/agent_history_coding.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/in_memory_agent_history_store.hpp"
#include "agent/session/session_manager.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent::lost_line_table {

/// One step of building a history through its session's manager; `named` maps the step names
/// the table uses to the ids the manager gave.
using Step = std::function<void(SessionManager&, std::map<std::string, std::string>&)>;

inline Step userSays(std::string name) {
  return [name](SessionManager& manager, std::map<std::string, std::string>& named) {
    named[name] = manager.appendMessage(
        AgentMessage::user(UserMessage{{ContentBlock::text(name + " asks")}}));
  };
}

inline Step assistantSays(std::string name) {
  return [name](SessionManager& manager, std::map<std::string, std::string>& named) {
    AssistantMessage reply;
    reply.content = {AssistantContentBlock::text(name + " answers", std::nullopt)};
    reply.timestamp = 1'000'000;
    named[name] = manager.appendMessage(AgentMessage::assistant(std::move(reply)));
  };
}

inline Step moveBackTo(std::string target) {
  return [target](SessionManager& manager, std::map<std::string, std::string>& named) {
    (void)manager.moveTo(named.at(target), std::nullopt);
  };
}

inline Step labelOf(std::string name, std::string target) {
  return [name, target](SessionManager& manager, std::map<std::string, std::string>& named) {
    named[name] = manager.appendLabel(named.at(target), name);
  };
}

inline Step sessionNamed(std::string name) {
  return [name](SessionManager& manager, std::map<std::string, std::string>& named) {
    named[name] = manager.appendSessionName(name + " title");
  };
}

inline Step compactKeeping(std::string name, std::string firstKept) {
  return [name, firstKept](SessionManager& manager, std::map<std::string, std::string>& named) {
    named[name] =
        manager.appendCompaction(name + " summary", named.at(firstKept), 100, std::nullopt, false);
  };
}

/// A history the tables damage, and the first step whose entry's line is damaged in turn,
/// with every later one.
struct Shape {
  const char* name;
  /// The name as a test's parameter.
  const char* parameterName;
  std::vector<Step> steps;
  std::string firstLost;
};

/// Linear, branched, labelled and named, moved back twice: the tables' histories.
inline std::vector<Shape> shapes() {
  return {
      {"linear with a compaction",
       "linear",
       {userSays("u1"), assistantSays("a1"), userSays("u2"), assistantSays("a2"),
        compactKeeping("c1", "u2"), userSays("u3"), assistantSays("a3"), userSays("u4")},
       "u2"},
      {"branched",
       "branched",
       {userSays("u1"), assistantSays("a1"), userSays("u2"), assistantSays("a2"), moveBackTo("a1"),
        userSays("u3"), assistantSays("a3"), userSays("u4")},
       "u2"},
      {"labelled and named",
       "labelledAndNamed",
       {userSays("u1"), assistantSays("a1"), userSays("u2"), assistantSays("a2"), moveBackTo("a1"),
        labelOf("l1", "a1"), userSays("u3"), labelOf("l2", "u3"), sessionNamed("n1"),
        assistantSays("a3"), userSays("u4")},
       "u2"},
      {"moved back twice, then compacted",
       "movedBackTwice",
       {userSays("u1"), assistantSays("a1"), userSays("u2"), assistantSays("a2"), moveBackTo("a1"),
        userSays("u3"), assistantSays("a3"), moveBackTo("u3"), assistantSays("a4"),
        compactKeeping("c1", "u3"), userSays("u5")},
       "u2"},
  };
}

/// What the tables' checks compare: the messages as the model is sent them.
inline std::vector<std::string> contextOf(SessionManager& manager) {
  std::vector<std::string> messages;
  for (const auto& message : manager.buildContext().messages) {
    messages.push_back(history_coding::encodeDocument(platform::encode(message)));
  }
  return messages;
}

inline std::vector<std::string> idsOfEntries(const std::vector<SessionEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id());
  return ids;
}

/// The undamaged history without the entries `lost`: what hung under a lost entry hangs under
/// its nearest ancestor still held, and a tip on one moves there.
inline std::shared_ptr<SessionManager> historyWithout(const std::vector<SessionEntry>& entries,
                                                      const std::optional<std::string>& leaf,
                                                      const std::set<std::string>& lost) {
  std::map<std::string, std::optional<std::string>> parents;
  for (const auto& entry : entries) parents[entry.id()] = entry.parentId();
  const auto heldAncestor = [&](std::optional<std::string> id) {
    while (id && lost.contains(*id)) id = parents.at(*id);
    return id;
  };
  std::vector<SessionEntry> kept;
  for (const auto& entry : entries) {
    if (lost.contains(entry.id())) continue;
    auto storage = entry.storage();
    std::visit([&](auto& record) { record.parentId = heldAncestor(record.parentId); }, storage);
    kept.emplace_back(std::move(storage));
  }
  auto store = std::make_shared<InMemoryAgentHistoryStore>(
      "/oracle", history_testing::historyMetadata(), kept);
  store->setCurrentLeaf(heldAncestor(leaf));
  return std::make_shared<SessionManager>(store, history_testing::historyMetadata());
}

}  // namespace brivel::agent::lost_line_table
