// A stored session whose event log lost one line of its first turn (removed whole, as an editor
// or a damaged disk leaves it), opened in the transcript: the rows of every event the damage did
// not touch keep their order, at each open, read whole or in pages, and after the next turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "agent/harness/harness_test_support.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "chat/model/chat_entry_builder.hpp"
#include "chat/model/chat_timeline_reducer.hpp"
#include "chat/model/timeline_test_support.hpp"

namespace brivel::chat {
namespace {

namespace fs = std::filesystem;
using agent::harness_testing::HarnessFixture;

// Reads the stored branch newest page first, `pageSize` entries at a time, as the window
// scrolls back, and gives the ids of the rows it shows.
std::vector<std::string> shownRows(agent::AgentHarness& harness, int64_t pageSize) {
  const auto timeline = timeline_testing::foldedInPages(harness, pageSize);
  std::vector<std::string> rows;
  for (const auto& entry : ChatEntryBuilder::build(*timeline, ChatCalendar::local())) {
    if (entry.getIf<ChatEntry::DayDivider>()) continue;
    rows.push_back(entry.id().raw());
  }
  return rows;
}

// How the first turn goes; the second always answers in plain text.
struct TurnShape {
  std::string name;
  std::function<void(agent::testing::ScriptedStream&)> script;
  /// Whether the history holds the turn to compact: a failed reply is never sent again.
  bool isCompactable = true;
};

std::vector<TurnShape> turnShapes() {
  using namespace agent::testing;
  return {
      {"with a tool call",
       [](ScriptedStream& stream) {
         stream.add(toolReplyEvents({callBlock("call-1", "probe")}));
         stream.add(textReplyEvents("one"));
       }},
      {"plain", [](ScriptedStream& stream) { stream.add(textReplyEvents("one")); }},
      {"failed",
       [](ScriptedStream& stream) {
         const auto partial =
             assistantReply({agent::AssistantContentBlock::text("half", std::nullopt)});
         stream.addFailing({agent::AssistantMessageEvent::start(assistantReply({})),
                            agent::AssistantMessageEvent::textStart(0, assistantReply({})),
                            agent::AssistantMessageEvent::textDelta(0, "half", partial)},
                           std::make_exception_ptr(std::runtime_error("connection reset")));
       },
       false},
  };
}

// The event-log lines of `kinds` (the `which`-th of each kind, counted from the first) removed
// whole from the log's first segment; gives the rows the removed events showed, or nothing when
// the log holds no such line.
std::optional<std::set<std::string>> removeLines(const fs::path& sessionDir,
                                                 const std::vector<std::string>& kinds, int which) {
  fs::path segment;
  for (const auto& item : fs::directory_iterator(sessionDir / "events")) {
    if (item.path().filename().string().starts_with("000000-")) segment = item.path();
  }
  auto bytes = agent::history_testing::readBytes(segment);
  std::set<std::string> rows;
  const auto valueAfter = [](std::string_view line, const std::string& key) {
    const auto at = line.find("\"" + key + "\":\"");
    if (at == std::string_view::npos) return std::string();
    const auto from = at + key.size() + 4;
    return std::string(line.substr(from, line.find('"', from) - from));
  };
  for (const auto& kind : kinds) {
    auto at = std::string::npos;
    for (int seen = 0; seen <= which; ++seen) {
      at = bytes.find("{\"event\":{\"" + kind + "\"", at == std::string::npos ? 0 : at + 1);
      if (at == std::string::npos) return std::nullopt;
    }
    const auto end = bytes.find('\n', at);
    const auto line = std::string_view(bytes).substr(at, end - at);
    if (kind == "prompted") rows.insert("msg-" + valueAfter(line, "messageId") + "-");
    if (kind == "toolCallCompleted") rows.insert("tool-" + valueAfter(line, "callId"));
    if (kind == "contentCompleted") rows.insert("#" + valueAfter(line, "blockId"));
    bytes.erase(at, end + 1 - at);
  }
  agent::history_testing::writeBytes(segment, bytes);
  return rows;
}

// A damage: the lines removed, and which of each kind.
struct Damage {
  std::string name;
  std::vector<std::string> kinds;
  int which = 0;
};

std::vector<Damage> damages() {
  return {
      {"the first turn's end", {"turnEnded"}},
      {"the first turn's end and the compaction's end", {"turnEnded", "compactCompleted"}},
      {"the first tool call's result", {"toolCallExecutionCompleted"}},
      {"the first tool call", {"toolCallCompleted"}},
      {"the first reply's end", {"llmCallCompleted"}},
      {"the first reply's failure", {"llmCallFailed"}},
      {"the first reply's end and the turn's end", {"llmCallCompleted", "turnEnded"}},
      {"the first prompt", {"prompted"}},
      {"the second prompt", {"prompted"}, 1},
  };
}

/// Whether `shown` holds every row of `stored` but those that `lost` names (a row's id holds
/// it), and the rows both hold in the same order.
::testing::AssertionResult keepsUntouchedRows(const std::vector<std::string>& stored,
                                              const std::vector<std::string>& shown,
                                              const std::set<std::string>& lost) {
  const auto isLost = [&](const std::string& row) {
    return std::any_of(lost.begin(), lost.end(), [&](const std::string& part) {
      return row.find(part) != std::string::npos;
    });
  };
  std::vector<std::string> kept;
  for (const auto& row : stored) {
    if (!isLost(row)) kept.push_back(row);
  }
  std::vector<std::string> common;
  const std::set<std::string> storedRows(stored.begin(), stored.end());
  for (const auto& row : shown) {
    if (storedRows.contains(row) && !isLost(row)) common.push_back(row);
  }
  if (common == kept) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "stored " << ::testing::PrintToString(stored)
                                       << "\nshown " << ::testing::PrintToString(shown);
}

// Two turns, the first of `shape`, optionally compacted after the first; one line of the first
// turn (or the second prompt) removed whole. The window's rows keep every untouched event in its
// place, read whole or in pages, at each open, and after the next turn, which follows them.
TEST(ChatTimelineDamagedLog, UntouchedEventsKeepTheirPlaceInTheTranscript) {
  for (const auto& shape : turnShapes()) {
    for (const bool isCompacted : {false, true}) {
      if (isCompacted && !shape.isCompactable) continue;
      HarnessFixture fixture;
      fixture.configure = [](agent::AgentHarnessOptions& options) {
        options.tools = {agent::testing::okTool("probe")};
        options.compactionSettings.keepRecentTokens = 1;
      };
      shape.script(fixture.stream);
      if (isCompacted) fixture.stream.add(agent::testing::textReplyEvents("summary"));
      fixture.stream.add(agent::testing::textReplyEvents("two"));
      auto& harness = *fixture.open();
      try {
        (void)harness.prompt("first");
      } catch (const std::exception&) {
        // The failed shape: what matters is what the stores hold.
      }
      harness.waitForIdle();
      if (isCompacted) (void)harness.compact(std::optional<std::string>());
      (void)harness.prompt("second");
      const auto stored = shownRows(harness, 1000);
      fixture.close();
      const auto kept = fixture.scratch.path() / "kept";
      fs::copy(fixture.sessionDir(), kept, fs::copy_options::recursive);

      for (const auto& damage : damages()) {
        SCOPED_TRACE(shape.name + (isCompacted ? ", compacted" : "") + ": " + damage.name);
        fs::remove_all(fixture.sessionDir());
        fs::copy(kept, fixture.sessionDir(), fs::copy_options::recursive);
        const auto lost = removeLines(fixture.sessionDir(), damage.kinds, damage.which);
        if (!lost) continue;
        fixture.managed.manager = fixture.library->open(fixture.managed.metadata);
        for (int open = 0; open < 2; ++open) {
          auto& reopened = open == 0 ? *fixture.open() : *fixture.reopen();
          for (const int64_t pageSize : {1000, 3, 2}) {
            SCOPED_TRACE("open " + std::to_string(open) + ", pages of " + std::to_string(pageSize));
            const auto shown = shownRows(reopened, pageSize);
            EXPECT_TRUE(keepsUntouchedRows(stored, shown, *lost));
            EXPECT_EQ(shown, shownRows(reopened, 1000));
          }
        }
        // The next turn follows every row kept, and a reopen keeps them.
        fixture.stream.add(agent::testing::textReplyEvents("three"));
        (void)fixture.harness->prompt("third");
        const auto branch = fixture.loggedBranch();
        const auto* third = branch[branch.size() - 4].event.getIf<agent::Prompted>();
        ASSERT_TRUE(third);
        for (int open = 0; open < 2; ++open) {
          auto& current = open == 0 ? *fixture.harness : *fixture.reopen();
          for (const int64_t pageSize : {1000, 3, 2}) {
            SCOPED_TRACE("after the next turn, open " + std::to_string(open) + ", pages of " +
                         std::to_string(pageSize));
            const auto shown = shownRows(current, pageSize);
            EXPECT_TRUE(keepsUntouchedRows(stored, shown, *lost));
            EXPECT_EQ(shown, shownRows(current, 1000));
            const auto prompt = std::find_if(shown.begin(), shown.end(), [&](const auto& row) {
              return row.starts_with("msg-" + *third->messageId + "-");
            });
            ASSERT_NE(prompt, shown.end()) << ::testing::PrintToString(shown);
            for (const auto& row : stored) {
              EXPECT_EQ(std::find(prompt, shown.end(), row), shown.end() - (row == "bottom-tail"))
                  << row << " after the next prompt in " << ::testing::PrintToString(shown);
            }
          }
        }
        fixture.close();
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace brivel::chat
