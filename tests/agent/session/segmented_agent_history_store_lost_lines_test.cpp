// A damaged segment line loses only its own entry, on histories with branches and labels: what
// hung under it goes on under the entry it hung under, as far as the damaged bytes still tell.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/session/agent_history_index.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/label_entry.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_manager.hpp"
#include "agent/session/stored_index_files.hpp"

namespace brivel::agent {
namespace {

namespace fs = std::filesystem;
using history_testing::historyMetadata;
using history_testing::readBytes;
using history_testing::writeBytes;

std::vector<std::string> lostLineIdsOf(const std::vector<SessionEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id());
  return ids;
}

SessionEntry textEntry(const std::string& id, const std::optional<std::string>& parent) {
  return SessionEntry::message(MessageEntry{
      id, parent, 1'000'000, AgentMessage::user(UserMessage{{ContentBlock::text(id + "-text")}})});
}

class LostLinesTest : public ::testing::Test {
 protected:
  [[nodiscard]] fs::path root() const { return directory_.path() / "h"; }
  [[nodiscard]] std::shared_ptr<SegmentedAgentHistoryStore> open(int64_t maxEntries) const {
    return std::make_shared<SegmentedAgentHistoryStore>(root(), historyMetadata(), maxEntries);
  }
  /// The bytes of the segment line that holds `id`, and where they lie.
  struct StoredLine {
    fs::path file;
    std::size_t start = 0;
    std::size_t length = 0;
  };
  [[nodiscard]] StoredLine lineOf(const std::string& id) const {
    const auto record = history_testing::readStoredIndex(root()).entries.at(id);
    return {root() / record.segmentPath, static_cast<std::size_t>(record.byteOffset),
            static_cast<std::size_t>(record.byteLength)};
  }
  /// Replaces the line of `id`, line feed included, with what `damage` makes of it.
  void damageLine(const std::string& id,
                  const std::function<std::string(const std::string&)>& damage) const {
    const auto line = lineOf(id);
    auto bytes = readBytes(line.file);
    bytes.replace(line.start, line.length, damage(bytes.substr(line.start, line.length)));
    writeBytes(line.file, bytes);
  }
  /// A damage that puts the line of `id` in place of the damaged one.
  [[nodiscard]] std::function<std::string(const std::string&)> copyOfLineOf(
      const std::string& id) const {
    return [this, id](const std::string&) {
      const auto line = lineOf(id);
      return readBytes(line.file).substr(line.start, line.length);
    };
  }
  /// The current branch as the store walks it and as the session's manager and context give it,
  /// which must agree.
  void expectBranch(const std::vector<std::string>& expected, int64_t maxEntries) const {
    const auto store = open(maxEntries);
    EXPECT_EQ(lostLineIdsOf(store->loadCurrentBranch()), expected);
    SessionManager manager(store, historyMetadata());
    EXPECT_EQ(lostLineIdsOf(manager.getBranch(std::nullopt)), expected);
    std::vector<std::string> context;
    for (const auto& message : manager.buildContext().messages) {
      context.push_back(asPlainText(message.getIf<UserMessage>()->content).value_or(""));
    }
    std::vector<std::string> texts;
    for (const auto& entry : manager.getBranch(std::nullopt)) {
      if (entry.getIf<MessageEntry>() != nullptr) texts.push_back(entry.id() + "-text");
    }
    EXPECT_EQ(context, texts);
  }

  history_testing::ScratchDirectory directory_;
};

/// A B C D(C) E(D), then back to C: F(C) G(F) H(G).
void storeBranchedHistory(SegmentedAgentHistoryStore& store) {
  std::optional<std::string> parent;
  for (const auto* id : {"A", "B", "C", "D", "E"}) {
    store.append(textEntry(id, parent));
    parent = id;
  }
  store.setCurrentLeaf("C");
  parent = "C";
  for (const auto* id : {"F", "G", "H"}) {
    store.append(textEntry(id, parent));
    parent = id;
  }
}

std::string cutLineAfter(const std::string& line, std::string_view member) {
  const auto found = line.find(member);
  return line.substr(0, found + member.size()) + "\n";
}

TEST_F(LostLinesTest, ALostLineAfterABranchPointJoinsWhereItsBytesSay) {
  const struct {
    const char* name;
    int64_t maxEntries;
    std::function<std::string(const std::string&)> damage;
    std::vector<std::string> branch;
  } cases[] = {
      {"cut after its parent",
       1000,
       [](const std::string& line) { return cutLineAfter(line, "\"parentId\":\"C\""); },
       {"A", "B", "C", "G", "H"}},
      {"garbled after its parent",
       1000,
       [](const std::string& line) {
         return line.substr(0, line.size() - 12) + std::string(11, '#') + "\n";
       },
       {"A", "B", "C", "G", "H"}},
      {"garbled from its start, its parent still shown",
       1000,
       [](const std::string& line) { return "#######" + line.substr(7); },
       {"A", "B", "C", "G", "H"}},
      {"zeroed, first of its segment",
       5,
       [](const std::string& line) { return std::string(line.size(), '\0'); },
       {"A", "B", "C", "G", "H"}},
      // A whole line of another entry, whose parent is all it shows.
      {"replaced by a copy of the line before",
       1000,
       copyOfLineOf("E"),
       {"A", "B", "C", "D", "G", "H"}},
      {"replaced by a copy of the line before, first of its segment",
       5,
       copyOfLineOf("E"),
       {"A", "B", "C", "D", "G", "H"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    storeBranchedHistory(*open(c.maxEntries));
    damageLine("F", c.damage);
    // The second open finds the repairs of the first written.
    for (int opening = 0; opening < 2; ++opening) {
      SCOPED_TRACE(opening);
      expectBranch(c.branch, c.maxEntries);
    }
  }
}

TEST_F(LostLinesTest, ADamagedLabelBeforeAnotherLosesOnlyItself) {
  const struct {
    const char* name;
    int64_t maxEntries;
    std::function<std::string(const std::string&)> damage;
  } cases[] = {
      {"junk", 1000, [](const std::string&) { return std::string("junk\n"); }},
      {"zeroed", 1000, [](const std::string& line) { return std::string(line.size(), '\0'); }},
      {"overwritten at its length in a closed segment", 2,
       [](const std::string& line) { return std::string(line.size() - 1, 'X') + "\n"; }},
      {"overwritten at its length in the open segment", 1000,
       [](const std::string& line) { return std::string(line.size() - 1, 'X') + "\n"; }},
      {"cut after its parent", 1000,
       [](const std::string& line) { return cutLineAfter(line, "\"parentId\":\"B\""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    {
      const auto store = open(c.maxEntries);
      store->append(textEntry("A", std::nullopt));
      store->append(textEntry("B", "A"));
      store->append(SessionEntry::label(LabelEntry{"L1", "B", 1'000'000, "A", "first"}));
      store->append(SessionEntry::label(LabelEntry{"L2", "L1", 1'000'000, "B", "second"}));
      store->append(textEntry("C", "L2"));
    }
    damageLine("L1", c.damage);
    for (int opening = 0; opening < 2; ++opening) {
      SCOPED_TRACE(opening);
      expectBranch({"A", "B", "L2", "C"}, c.maxEntries);
      SessionManager manager(open(c.maxEntries), historyMetadata());
      EXPECT_EQ(manager.getLabel("B"), "second");
    }
  }
}

/// `line` with `from` replaced by `to`.
std::string replacedIn(const std::string& line, std::string_view from, std::string_view to) {
  auto damaged = line;
  damaged.replace(damaged.find(from), from.size(), to);
  return damaged;
}

// Bytes that are no UTF-8 read as U+FFFD; in the line's id, its parent or the
// parent's key they would make the entry another one, a root or a child of
// nothing, so the line is lost instead.
TEST_F(LostLinesTest, ARepairThatTouchesALinkLosesTheLine) {
  const struct {
    const char* name;
    const char* from;
    const char* to;
    std::vector<std::string> linear;
    std::vector<std::string> branched;
  } cases[] = {
      {"in its id",
       "\"id\":\"F\"",
       "\"id\":\"F\xFF\"",
       {"A", "B", "C", "D", "E", "G", "H"},
       {"A", "B", "C", "G", "H"}},
      {"in its parent",
       "\"parentId\":\"",
       "\"parentId\":\"\xFF",
       {"A", "B", "C", "D", "E", "G", "H"},
       {"A", "B", "C", "D", "E", "G", "H"}},
      {"in its parent's key",
       "\"parentId\"",
       "\"paren\xFFId\"",
       {"A", "B", "C", "D", "E", "G", "H"},
       {"A", "B", "C", "D", "E", "G", "H"}},
      {"a lone surrogate in its id",
       "\"id\":\"F\"",
       "\"id\":\"F\\ud800\"",
       {"A", "B", "C", "D", "E", "G", "H"},
       {"A", "B", "C", "G", "H"}},
  };
  for (const auto& c : cases) {
    for (const bool isBranched : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (isBranched ? ", branched" : ", linear"));
      fs::remove_all(root());
      {
        const auto store = open(1000);
        if (isBranched) {
          storeBranchedHistory(*store);
        } else {
          std::optional<std::string> parent;
          for (const auto* id : {"A", "B", "C", "D", "E", "F", "G", "H"}) {
            store->append(textEntry(id, parent));
            parent = id;
          }
        }
      }
      damageLine("F", [&c](const std::string& line) { return replacedIn(line, c.from, c.to); });
      for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        expectBranch(isBranched ? c.branched : c.linear, 1000);
        const auto store = open(1000);
        EXPECT_EQ(store->loadEntry("F"), std::nullopt);
      }
    }
  }
}

}  // namespace
}  // namespace brivel::agent
