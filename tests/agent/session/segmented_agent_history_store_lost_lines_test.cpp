// A damaged segment line loses only its own entry, on histories with branches and labels: what
// hung under it goes on under the entry it hung under, as far as the damaged bytes still tell.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent/session/agent_history_index.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/label_entry.hpp"
#include "agent/session/lost_line_table.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_library_test_support.hpp"
#include "agent/session/session_manager.hpp"
#include "agent/session/stored_index_files.hpp"
#include "support/sampled_table.hpp"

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
      // A whole line of another entry, whose parent is not the lost one's: the record the
      // index kept of the lost line says where it hung.
      {"replaced by a copy of the line before", 1000, copyOfLineOf("E"), {"A", "B", "C", "G", "H"}},
      {"replaced by a copy of the line before, first of its segment",
       5,
       copyOfLineOf("E"),
       {"A", "B", "C", "G", "H"}},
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

// The second label's line still reads, but names a parent no entry has: its record says it
// hangs under the first, whose line the index places but which no longer reads. The open finds
// the first lost before it joins the second, and joins it past the first to the first's parent.
TEST_F(LostLinesTest, AJoinOntoALabelFoundLostGoesOnUnderItsParent) {
  {
    const auto store = open(1000);
    store->append(textEntry("A", std::nullopt));
    store->append(textEntry("B", "A"));
    store->append(SessionEntry::label(LabelEntry{"L1", "B", 1'000'000, "A", "first"}));
    store->append(SessionEntry::label(LabelEntry{"L2", "L1", 1'000'000, "B", "second"}));
    store->append(textEntry("C", "L2"));
  }
  damageLine("L1", [](const std::string& line) {
    return replacedIn(line, "\"id\":\"L1\",", "\"id\":\"L1\"\x01");
  });
  damageLine("L2", [](const std::string& line) {
    return replacedIn(line, "\"parentId\":\"L1\"", "\"parentId\":\"Lx\"");
  });
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    expectBranch({"A", "B", "L2", "C"}, 1000);
    SessionManager manager(open(1000), historyMetadata());
    EXPECT_EQ(manager.getLabel("B"), "second");
    EXPECT_EQ(manager.getLabel("A"), std::nullopt);
  }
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
       {"A", "B", "C", "G", "H"}},
      {"in its parent's key",
       "\"parentId\"",
       "\"paren\xFFId\"",
       {"A", "B", "C", "D", "E", "G", "H"},
       {"A", "B", "C", "G", "H"}},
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

namespace one_lost_line {

enum class Loss {
  cut,
  garbledParent,
  parentIdGarbled,
  garbledKey,
  zeroed,
  overwritten,
  removed,
  copiedToEnd,
  manifestBehindKill
};

}  // namespace one_lost_line

// Whatever shape the history has and however one line is lost (and in whichever segment, the
// open one or one an open trusts unread), the model is sent the person's branch without that
// line's entry, read the same way oldest first and newest first, forked, extended and reopened.
TEST(LostLineTableTest, OneLostLineLosesOnlyItsEntryFromThePersonsBranch) {
  using namespace lost_line_table;
  using namespace one_lost_line;
  const Loss losses[] = {Loss::cut,        Loss::garbledParent, Loss::parentIdGarbled,
                         Loss::garbledKey, Loss::zeroed,        Loss::overwritten,
                         Loss::removed,    Loss::copiedToEnd,   Loss::manifestBehindKill};
  const char* lossNames[] = {"cut",
                             "garbled over its parent",
                             "its parent's id garbled, the line still whole",
                             "its parent's key garbled",
                             "zeroed",
                             "overwritten",
                             "removed whole",
                             "copied to the end",
                             "removed after a kill left the manifest behind"};
  history_testing::ScratchDirectory directory;
  FileSessionLibrary library(directory.path() / "lib");
  for (const auto& shape : shapes()) {
    for (const int64_t maxEntries : {1000, 3}) {
      {
        // The ids the manager gives are drawn at random: each shape and layout is built once.
        std::map<std::string, std::string> named;
        auto metadata = library.create(testing::inWorkspace("/w")).metadata;
        const auto root = FileSessionLibrary::agentHistoryRoot(*metadata.filePath);
        const auto openManager = [&] {
          return std::make_shared<SessionManager>(
              std::make_shared<SegmentedAgentHistoryStore>(root, metadata, maxEntries), metadata);
        };
        // What a kill right after the last append leaves of the documents: they were last
        // written when the store before closed, or its last segment was opened.
        std::string manifestAtKill;
        history_testing::StoredIndexFiles indexAtKill;
        {
          auto manager = openManager();
          for (std::size_t step = 0; step + 1 < shape.steps.size(); ++step) {
            shape.steps[step](*manager, named);
          }
          manager.reset();
          manager = openManager();
          shape.steps.back()(*manager, named);
          manifestAtKill = readBytes(root / "manifest.json");
          indexAtKill = history_testing::readIndexFiles(root);
        }
        std::vector<SessionEntry> entries;
        std::optional<std::string> leaf;
        {
          const auto manager = openManager();
          entries = manager->getEntries();
          leaf = manager->getLeafId();
        }
        const auto pristine = directory.path() / "pristine";
        fs::remove_all(pristine);
        fs::copy(root, pristine, fs::copy_options::recursive);
        const auto firstLost = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
          return e.id() == named.at(shape.firstLost);
        });
        // Every loss of every line from the first that may be lost: a sanitized build runs a
        // sample of them for each shape and layout.
        const auto sample = test_support::sampledPositions(
            std::size(losses) * static_cast<std::size_t>(entries.end() - firstLost), 12,
            test_support::seedOf(std::string(shape.name) + std::to_string(maxEntries)));
        std::size_t position = 0;
        for (const auto loss : losses) {
          for (auto lost = firstLost; lost != entries.end(); ++lost) {
            if (!std::binary_search(sample.begin(), sample.end(), position++)) continue;
            fs::remove_all(root);
            fs::copy(pristine, root, fs::copy_options::recursive);
            std::string lostName;
            for (const auto& [name, id] : named) {
              if (id == lost->id()) lostName = name;
            }
            SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(maxEntries) +
                         " entries a segment, " + lossNames[static_cast<int>(loss)] + ": " +
                         lostName);
            const auto record = history_testing::readStoredIndex(root).entries.at(lost->id());
            const auto file = root / record.segmentPath;
            auto bytes = readBytes(file);
            const auto start = static_cast<std::size_t>(record.byteOffset);
            const auto length = static_cast<std::size_t>(record.byteLength);
            const auto line = bytes.substr(start, length);
            const auto parentMember = line.find("\"parentId\":\"");
            switch (loss) {
              case Loss::cut:
                bytes.replace(start, length, line.substr(0, length / 2) + "\n");
                break;
              case Loss::garbledParent:
                bytes.replace(
                    start + parentMember + 11,
                    line.find('"', parentMember + 12) - parentMember - 10,
                    std::string(line.find('"', parentMember + 12) - parentMember - 10, '#'));
                break;
              case Loss::parentIdGarbled:
                // Another id of the same shape, which names no entry.
                for (auto at = start + parentMember + 12; bytes[at] != '"'; ++at) {
                  if (std::isxdigit(static_cast<unsigned char>(bytes[at])) != 0) {
                    bytes[at] = bytes[at] == 'f' ? 'e' : 'f';
                  }
                }
                break;
              case Loss::garbledKey:
                bytes.replace(start + parentMember + 1, 8, "parentIq");
                break;
              case Loss::zeroed:
                bytes.replace(start, length, std::string(length, '\0'));
                break;
              case Loss::overwritten:
                bytes.replace(start, length, std::string(length - 1, 'X') + "\n");
                break;
              case Loss::removed:
                bytes.erase(start, length);
                break;
              case Loss::copiedToEnd: {
                const auto newest =
                    root / history_testing::readStoredIndex(root).entries.at(*leaf).segmentPath;
                if (newest != file) writeBytes(newest, readBytes(newest) + line);
                bytes += newest == file ? line : "";
                break;
              }
              case Loss::manifestBehindKill:
                // As many lines lost as were appended after the manifest's last write.
                writeBytes(root / "manifest.json", manifestAtKill);
                history_testing::writeIndexFiles(root, indexAtKill);
                bytes.erase(start, length);
                break;
            }
            writeBytes(file, bytes);
            // A copy, or a line whose record still places it, loses nothing.
            const auto expectedLoss = loss == Loss::copiedToEnd || loss == Loss::parentIdGarbled
                                          ? std::optional<std::string>()
                                          : std::optional<std::string>(lost->id());
            const auto oracle = historyWithout(
                entries, leaf,
                expectedLoss ? std::set<std::string>{*expectedLoss} : std::set<std::string>{});
            const auto expectedBranch = idsOfEntries(oracle->getBranch(std::nullopt));
            std::string appended;
            {
              const auto manager = openManager();
              EXPECT_EQ(idsOfEntries(manager->getBranch(std::nullopt)), expectedBranch);
              EXPECT_EQ(contextOf(*manager), contextOf(*oracle));
              // Paged back, each entry's branch; paged forward, what follows each message.
              for (std::size_t end = 1; end <= expectedBranch.size(); ++end) {
                EXPECT_EQ(
                    idsOfEntries(manager->getBranch(expectedBranch[end - 1])),
                    std::vector<std::string>(expectedBranch.begin(),
                                             expectedBranch.begin() + static_cast<long>(end)));
              }
              for (const auto& known : expectedBranch) {
                const auto isKnown = [&known](const std::string& id) { return id == known; };
                EXPECT_EQ(idsOfEntries(manager->getBranchMessagesAfter(isKnown)),
                          idsOfEntries(oracle->getBranchMessagesAfter(isKnown)));
              }
              const auto fork = library.fork(metadata, std::nullopt, {"/w", false});
              EXPECT_EQ(contextOf(*fork.manager), contextOf(*oracle));
              const auto next = AgentMessage::user(UserMessage{{ContentBlock::text("next")}});
              auto extended = expectedBranch;
              appended = manager->appendMessage(next);
              extended.push_back(appended);
              (void)oracle->appendMessage(next);
              EXPECT_EQ(idsOfEntries(manager->getBranch(std::nullopt)), extended);
              EXPECT_EQ(contextOf(*manager), contextOf(*oracle));
            }
            const auto reopened = openManager();
            EXPECT_EQ(contextOf(*reopened), contextOf(*oracle));
            EXPECT_EQ(reopened->getLeafId(), appended);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace brivel::agent
