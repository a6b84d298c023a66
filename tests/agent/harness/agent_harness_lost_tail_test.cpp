#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "agent/harness/agent_harness.hpp"
#include "agent/harness/forwarding_event_log.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/messages/branch_summary_message.hpp"
#include "agent/messages/compaction_summary_message.hpp"
#include "agent/session/history_store_test_support.hpp"

// A power cut leaves the event log's newest lines zeroed or cut while the history is whole, and
// may take the event-leaf index's newest lines with them; a full disk refuses a turn's end while
// the next prompt is stored.
// The open must keep what the model is sent and what the transcript shows together, in order,
// with every turn ended where it stands.
namespace brivel::agent {
namespace agent_harness_lost_tail_test {
namespace {

namespace fs = std::filesystem;
using harness_testing::HarnessFixture;
using testing::okTool;

// With 10 recent tokens kept, a compaction summarises the first prompt and its answer.
constexpr uint32_t kKeepRecentTokens = 10;
constexpr int kMaxLostLines = 8;
// The index stores a record or two per step: this reaches back past the move to the turn before.
constexpr int kMaxLostIndexLines = 6;

// A prompt of about twenty estimated tokens; shown by its name.
std::string longPrompt(const std::string& name) { return name + ": " + std::string(80, 'x'); }

std::string nameOf(const std::string& text) { return text.substr(0, text.find(':')); }

std::string replyText(const AssistantMessage& reply) {
  std::string text;
  for (const auto& block : reply.content) {
    if (const auto* part = block.getIf<AssistantContentBlock::Text>()) text += part->text;
    if (const auto* call = block.getIf<AgentToolCallBlock>()) text += "[" + call->id + "]";
  }
  return text;
}

/// What the model is sent: the history's context rebuilt.
std::vector<std::string> modelContext(AgentHarness& harness) {
  std::vector<std::string> lines;
  for (const auto& message : harness.session()->buildContext().messages) {
    if (const auto* user = message.getIf<UserMessage>()) {
      lines.push_back("user: " + nameOf(harness_testing::firstText(user->content)));
    } else if (const auto* reply = message.getIf<AssistantMessage>()) {
      lines.push_back("assistant: " + replyText(*reply));
    } else if (const auto* result = message.getIf<ToolResultMessage>()) {
      lines.push_back("tool: " + result->toolCallId);
    } else if (message.getIf<CompactionSummaryMessage>()) {
      lines.emplace_back("summary");
    } else if (message.getIf<BranchSummaryMessage>()) {
      lines.emplace_back("branch summary");
    }
  }
  return lines;
}

/// The log's branch paged back from its leaf a few events at a time, as the transcript
/// scrolls, oldest first.
std::vector<AgentEventEntry> pagedBranch(AgentHarness& harness) {
  constexpr int64_t kPage = 3;
  auto branch = harness.loadLatestDurables(std::nullopt, kPage);
  while (!branch.empty() && branch.front().parentId) {
    auto page = harness.loadDurablesBefore(branch.front().id, kPage);
    if (page.empty()) break;
    branch.insert(branch.begin(), page.begin(), page.end());
  }
  return branch;
}

/// What the transcript shows as said: prompts, replies whose call completed, tool results.
std::vector<std::string> transcriptOf(const std::vector<AgentEventEntry>& branch) {
  std::vector<std::string> lines;
  std::string reply;
  for (const auto& entry : branch) {
    const auto& event = entry.event;
    if (const auto* prompted = event.getIf<Prompted>()) {
      const auto* text = prompted->content.empty() ? nullptr : prompted->content[0].textIf();
      lines.push_back("user: " + nameOf(text ? *text : std::string()));
    } else if (const auto* content = event.getIf<ContentCompleted>()) {
      if (const auto* text = content->content.textIf()) reply += *text;
    } else if (const auto* call = event.getIf<ToolCallCompleted>()) {
      reply += "[" + call->callId.rawValue + "]";
    } else if (event.getIf<LLMCallCompleted>()) {
      lines.push_back("assistant: " + std::exchange(reply, std::string()));
    } else if (const auto* execution = event.getIf<ToolCallExecutionCompleted>()) {
      lines.push_back("tool: " + execution->callId.rawValue);
    } else if (event.getIf<CompactCompleted>()) {
      lines.emplace_back("compaction");
    }
  }
  return lines;
}

std::optional<TurnID> turnNamedBy(const AgentEvent& event) {
  if (const auto* prompted = event.getIf<Prompted>()) return prompted->turnId;
  if (const auto* content = event.getIf<ContentCompleted>()) return content->turnId;
  if (const auto* call = event.getIf<ToolCallCompleted>()) return call->turnId;
  if (const auto* ended = event.getIf<TurnEnded>()) return ended->turnId;
  return std::nullopt;
}

/// The prompts (by position on the branch) that come while an earlier turn still runs, and
/// "end" when the branch ends with a turn running: the transcript shows such a turn's reply
/// still streaming, after every later prompt.
std::vector<std::string> turnsLeftRunning(const std::vector<AgentEventEntry>& branch) {
  std::vector<std::string> running;
  std::optional<TurnID> open;
  for (std::size_t position = 0; position < branch.size(); ++position) {
    const auto& event = branch[position].event;
    if (event.getIf<TurnEnded>() || event.getIf<LLMCallFailed>()) {
      open.reset();
      continue;
    }
    const auto turn = turnNamedBy(event);
    if (!turn) continue;
    if (event.getIf<Prompted>() && open && *open != *turn) {
      running.push_back("before prompt at " + std::to_string(position));
    }
    open = turn;
  }
  if (open) running.emplace_back("at the end");
  return running;
}

std::vector<std::string> idsOf(const std::vector<AgentEventEntry>& branch) {
  std::vector<std::string> ids;
  for (const auto& entry : branch) ids.push_back(entry.id.rawValue);
  return ids;
}

/// The newest segment file of a session's event log.
fs::path newestSegment(const fs::path& sessionDir) {
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(sessionDir / "events")) {
    if (item.path().extension() == ".jsonl") files.push_back(item.path());
  }
  return *std::max_element(files.begin(), files.end());
}

/// How a power cut leaves the blocks a write had not yet put on disk.
enum class TailLoss { zeroed, cut };

/// Loses the last `count` lines of `file` with their line feeds, zeroed in place or cut off,
/// and returns the ids those lines held.
std::set<std::string> loseLastLines(const fs::path& file, int count, TailLoss loss) {
  auto bytes = history_testing::readBytes(file);
  auto start = bytes.size();
  for (int line = 0; line < count && start > 1; ++line) {
    const auto feed = bytes.rfind('\n', start - 2);
    start = feed == std::string::npos ? 0 : feed + 1;
  }
  std::set<std::string> ids;
  const std::string key = "\"id\":\"";
  for (auto at = bytes.find(key, start); at != std::string::npos; at = bytes.find(key, at + 1)) {
    const auto from = at + key.size();
    ids.insert(bytes.substr(from, bytes.find('"', from) - from));
  }
  if (loss == TailLoss::zeroed) {
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end(), '\0');
  } else {
    bytes.resize(start);
  }
  history_testing::writeBytes(file, bytes);
  return ids;
}

struct TurnKind {
  std::string name;
  /// The model's answers, in the order the turns ask for them.
  std::vector<std::function<void(testing::ScriptedStream&)>> replies;
  /// The turns, on a harness opened over the fresh session.
  std::function<void(AgentHarness&)> run;
};

std::function<void(testing::ScriptedStream&)> text(const std::string& value) {
  return [value](testing::ScriptedStream& stream) { stream.add(testing::textReplyEvents(value)); };
}

std::function<void(testing::ScriptedStream&)> toolCall(const std::string& id) {
  return [id](testing::ScriptedStream& stream) {
    stream.add(testing::toolReplyEvents({testing::callBlock(id, "probe")}));
  };
}

void promptTwice(AgentHarness& harness) {
  (void)harness.prompt(longPrompt("first"));
  (void)harness.prompt(longPrompt("second"));
}

std::vector<TurnKind> turnKinds() {
  return {
      {"plain", {text("one"), text("two")}, promptTwice},
      {"with tools", {text("one"), toolCall("call-1"), text("two")}, promptTwice},
      {"retried",
       {text("one"), text("two"), text("retried")},
       [](AgentHarness& harness) {
         promptTwice(harness);
         harness.dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()),
                          CommandDelivery::enqueue);
         harness.waitForIdle();
       }},
      {"compacted",
       {text("one"), text("two"), text("compacted")},
       [](AgentHarness& harness) {
         promptTwice(harness);
         (void)harness.compact(std::optional<std::string>());
       }},
      {"moved back",
       {text("one"), text("two")},
       [](AgentHarness& harness) {
         promptTwice(harness);
         (void)harness.navigateTree(harness.session()->getBranch(std::nullopt)[2].id(), {});
       }},
      {"moved back with a summary",
       {text("one"), text("two"), text("left branch")},
       [](AgentHarness& harness) {
         promptTwice(harness);
         NavigateOptions options;
         options.summarize = true;
         (void)harness.navigateTree(harness.session()->getBranch(std::nullopt)[2].id(), options);
       }},
  };
}

/// A session as the harness left it, and what its two stores showed then.
class LostTailTest : public ::testing::TestWithParam<TurnKind> {
 protected:
  void SetUp() override {
    fixture_.configure = [](AgentHarnessOptions& options) {
      options.compactionSettings.keepRecentTokens = kKeepRecentTokens;
      options.tools = {okTool("probe")};
    };
    for (const auto& reply : GetParam().replies) reply(fixture_.stream);
    GetParam().run(*fixture_.open());
    context_ = modelContext(*fixture_.harness);
    branch_ = fixture_.loggedBranch();
    transcript_ = transcriptOf(branch_);
    ASSERT_TRUE(turnsLeftRunning(branch_).empty());
    fixture_.close();
    kept_ = fixture_.scratch.path() / "kept";
    fs::copy(fixture_.sessionDir(), kept_, fs::copy_options::recursive);
  }

  AgentHarness& reopen() {
    fixture_.close();
    fixture_.managed.manager = fixture_.library->open(fixture_.managed.metadata);
    return *fixture_.open();
  }

  /// The model is sent `context`, and the transcript, read whole or paged, shows `transcript`,
  /// holds every event of `kept` in order, and leaves no turn running.
  void expectStores(AgentHarness& harness, const std::vector<std::string>& context,
                    const std::vector<std::string>& transcript,
                    const std::vector<std::string>& kept) {
    EXPECT_EQ(modelContext(harness), context);
    const auto branch = fixture_.loggedBranch();
    EXPECT_EQ(idsOf(pagedBranch(harness)), idsOf(branch));
    EXPECT_EQ(transcriptOf(branch), transcript);
    EXPECT_EQ(turnsLeftRunning(branch), std::vector<std::string>());
    const auto ids = idsOf(branch);
    auto next = ids.begin();
    for (const auto& id : kept) {
      next = std::find(next, ids.end(), id);
      ASSERT_NE(next, ids.end()) << "event " << id << " left the branch";
    }
  }

  HarnessFixture fixture_;
  std::vector<std::string> context_;
  std::vector<AgentEventEntry> branch_;
  std::vector<std::string> transcript_;
  fs::path kept_;
};

// The history is whole, so the model keeps every message and the transcript every event the
// loss did not touch, and shows again what the history holds of the rest, a move the history
// holds (a retry, a move back, a compaction) included, whatever the index lost with the log;
// the next prompt and a reopen keep them.
TEST_P(LostTailTest, ALostTailOfTheLogLeavesBothStoresWhole) {
  for (const auto loss : {TailLoss::zeroed, TailLoss::cut}) {
    for (int lines = 1; lines <= kMaxLostLines; ++lines) {
      for (int indexLines = 0; indexLines <= kMaxLostIndexLines; ++indexLines) {
        SCOPED_TRACE(std::to_string(lines) +
                     (loss == TailLoss::zeroed ? " lines zeroed, " : " lines cut, ") +
                     std::to_string(indexLines) + " index lines lost with them");
        fs::remove_all(fixture_.sessionDir());
        fs::copy(kept_, fixture_.sessionDir(), fs::copy_options::recursive);
        const auto lost = loseLastLines(newestSegment(fixture_.sessionDir()), lines, loss);
        (void)loseLastLines(fixture_.sessionDir() / "event-leaves.jsonl", indexLines, loss);
        std::vector<std::string> kept;
        for (const auto& entry : branch_) {
          if (!lost.contains(entry.id.rawValue)) kept.push_back(entry.id.rawValue);
        }

        expectStores(reopen(), context_, transcript_, kept);
        const auto settled = idsOf(fixture_.loggedBranch());
        // Settled once: opening again changes nothing.
        expectStores(reopen(), context_, transcript_, settled);
        EXPECT_EQ(idsOf(fixture_.loggedBranch()), settled);

        // The next turn follows on in both stores, and a reopen keeps it.
        fixture_.stream.add(testing::textReplyEvents("three"));
        (void)fixture_.harness->prompt(longPrompt("third"));
        auto context = context_;
        auto transcript = transcript_;
        for (auto* conversation : {&context, &transcript}) {
          conversation->insert(conversation->end(), {"user: third", "assistant: three"});
        }
        expectStores(*fixture_.harness, context, transcript, settled);
        expectStores(reopen(), context, transcript, settled);
        if (HasFailure()) return;
      }
    }
  }
}

/// The segment files of a session's event log, oldest first.
std::vector<fs::path> segmentFiles(const fs::path& sessionDir) {
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(sessionDir / "events")) {
    if (item.path().extension() == ".jsonl") files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

/// A line of a segment file: where it starts, and where its line feed is.
struct FileLine {
  fs::path file;
  std::string bytes;
  std::size_t start = 0;
  std::size_t end = 0;
};

/// The line of the entry `id`, found by its id after the event.
FileLine entryLine(const fs::path& sessionDir, const std::string& id) {
  for (const auto& file : segmentFiles(sessionDir)) {
    auto bytes = history_testing::readBytes(file);
    const auto at = bytes.find("},\"id\":\"" + id + "\"");
    if (at == std::string::npos) continue;
    const auto start = bytes.rfind('\n', at) + 1;
    const auto end = bytes.find('\n', at);
    return {file, std::move(bytes), start, end};
  }
  ADD_FAILURE() << "no line of " << id;
  return {};
}

/// The id an entry line holds after its event.
std::string idOfLine(std::string_view line) {
  const std::string key = "},\"id\":\"";
  const auto at = line.rfind(key);
  if (at == std::string_view::npos) return {};
  const auto from = at + key.size();
  return std::string(line.substr(from, line.find('"', from) - from));
}

/// A damage of the stored log, and the ids of the entries it touched.
struct LogDamage {
  std::string name;
  std::function<std::set<std::string>(const fs::path& sessionDir)> apply;
  /// Whether the transcript still shows every turn: nothing was lost, or what was lost is
  /// shown again from the history.
  bool isShownWhole = false;
};

std::vector<LogDamage> logDamages(const std::vector<AgentEventEntry>& branch) {
  std::vector<LogDamage> damages;
  // The line a move's segment opened under and the one next to it in its file, before or after
  // (the first of the branch the person left, when the move went back), removed whole.
  for (const bool isNext : {false, true}) {
    damages.push_back(
        {std::string("the lines of a move's base and the one ") + (isNext ? "after" : "before") +
             " it removed",
         [isNext](const fs::path& dir) {
           std::set<std::string> touched;
           const auto newest = history_testing::readBytes(segmentFiles(dir).back());
           const std::string key = "\"baseParentId\":\"";
           const auto at = newest.substr(0, newest.find('\n')).find(key);
           if (at == std::string::npos) return touched;  // no move
           const auto from = at + key.size();
           const auto base = newest.substr(from, newest.find('"', from) - from);
           auto line = entryLine(dir, base);
           auto first = line.start;
           auto last = line.end;
           std::string other;
           if (isNext) {
             last = line.bytes.find('\n', line.end + 1);
             if (last == std::string::npos) return touched;
             other = idOfLine(std::string_view(line.bytes).substr(line.end + 1, last - line.end - 1));
           } else if (line.start > 0) {
             const auto before = line.bytes.rfind('\n', line.start - 2);
             first = before == std::string::npos ? 0 : before + 1;
             other = idOfLine(std::string_view(line.bytes).substr(first, line.start - 1 - first));
           }
           if (other.empty()) return touched;  // a header or footer beside it
           touched.insert({base, other});
           line.bytes.erase(first, last + 1 - first);
           history_testing::writeBytes(line.file, line.bytes);
           return touched;
         }});
  }
  // The first turn's end, removed whole, with the reply's end before it or alone: the next
  // prompt joins the turn's last event left, and the turn shows unended rather than its
  // untouched events stored again after a new end.
  for (const int lines : {1, 2}) {
    damages.push_back(
        {lines == 1 ? "the first turn's end removed" : "the first turn's end and reply end removed",
         [lines](const fs::path& dir) {
           std::set<std::string> touched;
           const auto file = segmentFiles(dir).front();
           auto bytes = history_testing::readBytes(file);
           const auto at = bytes.find("{\"event\":{\"turnEnded\"");
           if (at == std::string::npos) return touched;
           auto first = at;
           if (lines == 2) first = bytes.rfind('\n', at - 2) + 1;
           const auto last = bytes.find('\n', at);
           for (auto from = first; from < last;) {
             const auto end = bytes.find('\n', from);
             touched.insert(idOfLine(std::string_view(bytes).substr(from, end - from)));
             from = end + 1;
           }
           bytes.erase(first, last + 1 - first);
           history_testing::writeBytes(file, bytes);
           return touched;
         }});
  }
  // A newer line, torn, in the oldest segment: added at its end, and over its last entry line.
  const auto newestId = branch.back().id.rawValue;
  for (const bool isOver : {false, true}) {
    damages.push_back(
        {std::string("a torn copy of the newest line ") +
             (isOver ? "over the oldest segment's last entry" : "added to the oldest segment"),
         [=](const fs::path& dir) {
           std::set<std::string> touched;
           const auto files = segmentFiles(dir);
           if (files.size() < 2) return touched;  // one segment: no older one
           const auto source = entryLine(dir, newestId);
           const auto copy = source.bytes.substr(source.start, (source.end - source.start) / 2);
           auto bytes = history_testing::readBytes(files.front());
           if (!isOver) {
             history_testing::writeBytes(files.front(), bytes + copy + "\n");
             return touched;
           }
           // The footer is the last line; the entry line is the one before it.
           const auto footer = bytes.rfind('\n', bytes.size() - 2);
           const auto start = bytes.rfind('\n', footer - 1) + 1;
           const auto over = idOfLine(std::string_view(bytes).substr(start, footer - start));
           if (over.empty()) return touched;
           touched.insert(over);
           bytes.replace(start, footer - start, copy);
           history_testing::writeBytes(files.front(), bytes);
           return touched;
         },
         !isOver});
  }
  // The log's last line and the event-leaf index's last line lost together.
  damages.push_back({"the log's and the index's last lines lost",
                     [](const fs::path& dir) {
                       (void)loseLastLines(dir / "event-leaves.jsonl", 1, TailLoss::cut);
                       return loseLastLines(newestSegment(dir), 1, TailLoss::cut);
                     },
                     true});
  return damages;
}

// A damaged line elsewhere than the tail: around a move's base, a turn's end, a torn copy of a
// newer line in an older segment, or the log's and the index's last lines together. The session opens, shows
// every event the damage did not touch, in order, the same read whole or paged, and goes on
// with the next turn, which a reopen keeps.
TEST_P(LostTailTest, ADamagedLogLosesOnlyTheEventsItTouched) {
  for (const auto& damage : logDamages(branch_)) {
    SCOPED_TRACE(damage.name);
    fs::remove_all(fixture_.sessionDir());
    fs::copy(kept_, fixture_.sessionDir(), fs::copy_options::recursive);
    const auto touched = damage.apply(fixture_.sessionDir());
    std::vector<std::string> kept;
    for (const auto& entry : branch_) {
      if (!touched.contains(entry.id.rawValue)) kept.push_back(entry.id.rawValue);
    }
    auto& harness = reopen();
    EXPECT_EQ(modelContext(harness), context_);
    const auto branch = fixture_.loggedBranch();
    const auto shown = transcriptOf(branch);
    SCOPED_TRACE("shown " + ::testing::PrintToString(shown) + ", stored " +
                 ::testing::PrintToString(transcript_));
    EXPECT_EQ(idsOf(pagedBranch(harness)), idsOf(branch));
    if (damage.isShownWhole) {
      EXPECT_EQ(shown, transcript_);
    }
    // Every event untouched keeps its place.
    const auto ids = idsOf(branch);
    auto next = ids.begin();
    for (const auto& id : kept) {
      next = std::find(next, ids.end(), id);
      ASSERT_NE(next, ids.end()) << "event " << id << " left the branch";
    }

    fixture_.stream.add(testing::textReplyEvents("three"));
    (void)fixture_.harness->prompt(longPrompt("third"));
    auto context = context_;
    context.insert(context.end(), {"user: third", "assistant: three"});
    auto transcript = shown;
    transcript.insert(transcript.end(), {"user: third", "assistant: three"});
    const auto settled = idsOf(fixture_.loggedBranch());
    for (int open = 0; open < 2; ++open) {
      auto& current = open == 0 ? *fixture_.harness : reopen();
      EXPECT_EQ(modelContext(current), context);
      const auto now = fixture_.loggedBranch();
      EXPECT_EQ(idsOf(pagedBranch(current)), idsOf(now));
      EXPECT_EQ(idsOf(now), settled);
      EXPECT_EQ(transcriptOf(now), transcript);
    }
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(TurnKinds, LostTailTest, ::testing::ValuesIn(turnKinds()),
                         [](const ::testing::TestParamInfo<TurnKind>& kind) {
                           auto name = kind.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

/// The session's event log, refusing to store a turn's end while told to, as a full disk
/// refuses the line that would hold it.
class EndRefusingEventLog final : public testing::ForwardingEventLog {
 public:
  using ForwardingEventLog::ForwardingEventLog;

  std::atomic<bool> isRefusingEnds = false;

  AgentEventEntry append(AgentEvent event, const std::optional<AgentEventID>& parentId) override {
    refuseAnEnd({event});
    return ForwardingEventLog::append(std::move(event), parentId);
  }
  std::vector<AgentEventEntry> appendAll(std::vector<AgentEvent> events) override {
    refuseAnEnd(events);
    return ForwardingEventLog::appendAll(std::move(events));
  }

 private:
  void refuseAnEnd(const std::vector<AgentEvent>& events) const {
    const bool hasEnd = std::any_of(events.begin(), events.end(), [](const AgentEvent& event) {
      return event.getIf<TurnEnded>();
    });
    if (hasEnd && isRefusingEnds) throw std::runtime_error("No space left on device");
  }
};

// A turn whose end the disk refused, a later turn stored after it, and the session reopened:
// the turn is ended where it stands, before the later prompt, and the later turn keeps its
// place after it, in the transcript as in what the model is sent.
TEST(AgentHarnessLostTail, ATurnLeftWithoutItsEndIsEndedWhereItStands) {
  HarnessFixture fixture;
  std::shared_ptr<EndRefusingEventLog> refusing;
  fixture.configure = [&](AgentHarnessOptions& options) {
    refusing = std::make_shared<EndRefusingEventLog>(options.eventLog);
    options.eventLog = refusing;
  };
  for (const auto* reply : {"one", "two", "three"}) {
    fixture.stream.add(testing::textReplyEvents(reply));
  }
  auto& harness = fixture.open();
  (void)harness->prompt(longPrompt("first"));
  refusing->isRefusingEnds = true;
  try {
    (void)harness->prompt(longPrompt("second"));
  } catch (const std::exception&) {
    // Told as a failed write; what matters is what the stores hold.
  }
  harness->waitForIdle();
  refusing->isRefusingEnds = false;
  (void)harness->prompt(longPrompt("third"));
  const std::vector<std::string> said = {"user: first",    "assistant: one", "user: second",
                                         "assistant: two", "user: third",    "assistant: three"};
  ASSERT_EQ(modelContext(*harness), said);

  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open);
    fixture.harness.reset();
    fixture.log.reset();
    fixture.managed.manager = fixture.library->open(fixture.managed.metadata);
    auto& reopened = fixture.open();
    EXPECT_EQ(modelContext(*reopened), said);
    const auto branch = fixture.loggedBranch();
    EXPECT_EQ(transcriptOf(branch), said);
    EXPECT_EQ(idsOf(pagedBranch(*reopened)), idsOf(branch));
    EXPECT_EQ(turnsLeftRunning(branch), std::vector<std::string>());
  }
  // The next turn follows on from the turn ended in place.
  fixture.stream.add(testing::textReplyEvents("four"));
  (void)fixture.harness->prompt(longPrompt("fourth"));
  auto after = said;
  after.insert(after.end(), {"user: fourth", "assistant: four"});
  EXPECT_EQ(modelContext(*fixture.harness), after);
  EXPECT_EQ(transcriptOf(fixture.loggedBranch()), after);
  EXPECT_TRUE(turnsLeftRunning(fixture.loggedBranch()).empty());
}

}  // namespace
}  // namespace agent_harness_lost_tail_test
}  // namespace brivel::agent
