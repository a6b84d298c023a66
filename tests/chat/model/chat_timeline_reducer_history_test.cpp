// How history pages, reloads and failed model calls meet: a turn split across pages, a reload
// in the middle of a live turn, and output that goes on after a message was sealed.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "chat/model/chat_timeline_reducer.hpp"
#include "chat/model/timeline_test_support.hpp"

namespace brivel::chat {
namespace {

using namespace timeline_testing;  // NOLINT(google-build-using-namespace): test tables
using Strings = std::vector<std::string>;

// Ids and times both come from an event's place in the list, so the entry at index 3 is "e3" at
// 3000 in whichever page it is cut into. Pages sliced from one such list therefore overlap on
// equal ids, and a message's timestamp tells which entry dated it.
std::vector<agent::AgentEventEntry> entries(const std::vector<agent::AgentEvent>& events) {
  std::vector<agent::AgentEventEntry> result;
  for (std::size_t index = 0; index < events.size(); ++index) {
    result.push_back(entry("e" + std::to_string(index), events[index],
                           static_cast<int64_t>(index) * 1000));
  }
  return result;
}

// The strings from describe carry no time, so this is compared beside them: a paged fold could
// show the right messages and still date a split one from the wrong page.
std::vector<int64_t> timestamps(const ChatTimeline& timeline) {
  std::vector<int64_t> result;
  for (const auto& message : timeline.messages()) result.push_back(message->timestamp);
  return result;
}

// Cuts one history in two at every place and folds the newer half first, then the older. The cuts
// that matter most fall inside turn t1: between a tool call and its result, or between output and
// the turn's end.
TEST(ChatTimelineReducerHistory, TurnSplitAcrossPagesShowsAllItsOutputOnceInOrder) {
  const auto stored = entries({
      prompted("t1", {"q"}),
      reasoningCompleted("t1", "L1", "B0", "plan", false),
      textCompleted("t1", "L1", "B1", "Running it."),
      toolCompleted("t1", "c1", "bash", agent::JSONValue::object({{"command", "ls"}})),
      toolSucceeded("c1", {"a.txt"}),
      toolCompleted("t1", "c2", "read", agent::JSONValue::object({{"path", "a.png"}})),
      toolSucceededWith("c2", {agent::AgentContent::text("image"), imageItem("PNG")}),
      textCompleted("t1", "L2", "B0", "Done."),
      turnEnded("t1", agent::TurnEndReason::aborted()),
      prompted("t2", {"again"}),
      textCompleted("t2", "L3", "B0", "Sure."),
      turnEnded("t2"),
  });
  // The whole fold is the reference for every split, and it is pinned to literal strings first,
  // since otherwise a mistake shared by both ways of reading would pass unseen.
  ChatTimelineReducer whole;
  const auto expected = whole.replaceAll(stored, false);
  ASSERT_EQ(describe(*expected),
            (Strings{"user-t1:complete{user-user-t1-0=q}",
                     R"(assistant-t1:aborted{L1#B0~plan,L1#B1=Running it.,)"
                     R"(tool-c1(bash|{"command":"ls"}|succeeded|a.txt),)"
                     R"(tool-c2(read|{"path":"a.png"}|succeeded|image),tool-c2#0@image,)"
                     R"(L2#B0=Done.})",
                     "user-t2:complete{user-user-t2-0=again}",
                     "assistant-t2:complete{L3#B0=Sure.}"}));

  // Starting at 1 and stopping before the size keeps both pages non-empty. At split 4 the newer
  // page opens with the result of c1 while its call is still in the older one; at split 8 it opens
  // with the aborted ending of a turn whose output is all older.
  for (std::size_t split = 1; split < stored.size(); ++split) {
    SCOPED_TRACE("newest page starts at entry " + std::to_string(split));
    const auto at = stored.begin() + static_cast<std::ptrdiff_t>(split);
    const std::vector<agent::AgentEventEntry> older(stored.begin(), at);
    const std::vector<agent::AgentEventEntry> newer(at, stored.end());
    ChatTimelineReducer paged;
    // The flag says that earlier history remains, and the prepend that follows passes false
    // because its page begins at the very first entry.
    paged.replaceAll(newer, true);
    const auto timeline = paged.prependEarlier(older, false);
    EXPECT_EQ(describe(*timeline), describe(*expected));
    EXPECT_EQ(timestamps(*timeline), timestamps(*expected));
  }
}

// Loads the tail of the history, then a head that does not reach it, and closes the gap once from
// each side. Both ways must give the messages of a whole read, with no hole and nothing earlier
// left to load.
TEST(ChatTimelineReducerHistory, HistoryReadFromBothEndsJoinsAsIfReadWhole) {
  const auto stored = entries({
      prompted("t1", {"q"}),
      textCompleted("t1", "L1", "B1", "Running it."),
      toolCompleted("t1", "c1", "bash", agent::JSONValue::object({{"command", "ls"}})),
      toolSucceeded("c1", {"a.txt"}),
      textCompleted("t1", "L2", "B0", "Done."),
      turnEnded("t1", agent::TurnEndReason::aborted()),
      prompted("t2", {"again"}),
      textCompleted("t2", "L3", "B0", "Sure."),
      turnEnded("t2"),
  });
  // The range is half-open, so page(2, 5) holds e2, e3 and e4.
  const auto page = [&](std::size_t from, std::size_t to) {
    return std::vector<agent::AgentEventEntry>(stored.begin() + static_cast<std::ptrdiff_t>(from),
                                               stored.begin() + static_cast<std::ptrdiff_t>(to));
  };
  ChatTimelineReducer whole;
  const auto expected = describe(*whole.replaceAll(stored, false));
  for (std::size_t split = 2; split < stored.size(); ++split) {
    // Keeping headEnd below split leaves at least one entry unread between head and tail. With
    // split 5 and headEnd 2 the gap is e2 to e4.
    for (std::size_t headEnd = 1; headEnd < split; ++headEnd) {
      SCOPED_TRACE("loaded from " + std::to_string(split) + ", read from the start to " +
                   std::to_string(headEnd));
      ChatTimelineReducer fromStart;
      fromStart.replaceAll(page(split, stored.size()), true);
      const auto holed = fromStart.appendFromStart(page(0, headEnd), true);
      // The flag given with a page read from the start speaks of what lies after it, so passing
      // true leaves a hole. Nothing is earlier any more, because the head page holds the first
      // entry.
      EXPECT_TRUE(holed->holeIndex.has_value());
      EXPECT_FALSE(holed->hasEarlier);
      // Read on from the start into what is loaded.
      const auto joined = fromStart.appendFromStart(page(headEnd, split + 1), true);
      // The page that closed the gap ran one entry past it, to split + 1: for split 5 and headEnd
      // 2 it held e2 to e5, and e5 was already loaded. Meeting a loaded entry ends the hole even
      // though the call said more follows, and the shared entry must not show twice. As split
      // stays below the size, the range never runs past the end.
      EXPECT_EQ(describe(*joined), expected);
      EXPECT_EQ(joined->holeIndex, std::nullopt);
      EXPECT_FALSE(joined->hasEarlier);

      // Read back from the rest into the pages read from the start.
      ChatTimelineReducer fromEnd;
      fromEnd.replaceAll(page(split, stored.size()), true);
      fromEnd.appendFromStart(page(0, headEnd), true);
      // Here the overlap is on the other side: for split 5 and headEnd 2 the page is e1 to e4, and
      // e1 came with the head. The page claims earlier history with true, yet hasEarlier must end
      // false, since what lies before it was already read from the start. Starting headEnd at 1
      // keeps the subtraction from wrapping below zero.
      const auto met = fromEnd.prependEarlier(page(headEnd - 1, split), true);
      EXPECT_EQ(describe(*met), expected);
      EXPECT_EQ(met->holeIndex, std::nullopt);
      EXPECT_FALSE(met->hasEarlier);
    }
  }
}

// Walks the hole through its states: none at all, open between two turns, open in the middle of a
// turn, and closed by an empty page. The tail is e6 to e8 throughout, and the head grows towards
// it.
TEST(ChatTimelineReducerHistory, PagesReadFromTheStartShowAboveTheHole) {
  const auto stored = entries({prompted("t1", {"q"}), textCompleted("t1", "L1", "B0", "first"),
                               textCompleted("t1", "L2", "B0", "second"), turnEnded("t1"),
                               prompted("t2", {"again"}), textCompleted("t2", "L3", "B0", "ok"),
                               textCompleted("t2", "L4", "B0", "more"), turnEnded("t2"),
                               prompted("t3", {"last"})});
  // Nothing is unloaded: a page read from the start changes nothing.
  ChatTimelineReducer complete;
  complete.replaceAll(stored, false);
  // A null result means the timeline did not change, so callers must test the pointer before they
  // describe or store it. LiveTranscript does the same with applyDurable.
  EXPECT_EQ(complete.appendFromStart({stored[0]}, true), nullptr);

  ChatTimelineReducer reducer;
  // The tail begins inside turn t2: e6 is its second reply, L4, and the first one, L3, is e5 and
  // not read yet.
  reducer.replaceAll({stored[6], stored[7], stored[8]}, true);
  auto timeline = reducer.appendFromStart({stored[0], stored[1]}, true);
  EXPECT_EQ(describe(*timeline),
            (Strings{"user-t1:complete{user-user-t1-0=q}", "assistant-t1:complete{L1#B0=first}",
                     "assistant-t2:complete{L4#B0=more}", "user-t3:complete{user-user-t3-0=last}"}));
  // The index counts the messages above the hole, which makes it the position of the first message
  // below it: user-t1 and assistant-t1 are 0 and 1, and assistant-t2 follows the gap at 2.
  EXPECT_EQ(timeline->holeIndex, 2u);
  // A turn the hole cuts shows once, below the hole, where its later output is.
  timeline = reducer.appendFromStart({stored[2], stored[3], stored[4], stored[5]}, true);
  // The head now reaches e5, so L3 has been read, but it is held back while the hole is open:
  // assistant-t2 stands below the hole with L4 alone. Showing L3 above as well would give one turn
  // two messages.
  EXPECT_EQ(describe(*timeline),
            (Strings{"user-t1:complete{user-user-t1-0=q}",
                     "assistant-t1:complete{L1#B0=first,L2#B0=second}",
                     "user-t2:complete{user-user-t2-0=again}", "assistant-t2:complete{L4#B0=more}",
                     "user-t3:complete{user-user-t3-0=last}"}));
  EXPECT_EQ(timeline->holeIndex, 3u);
  // The last page from the start reaches no loaded entry but says nothing lies after it.
  timeline = reducer.appendFromStart({}, false);
  // Since e5 and e6 are neighbours, nothing was left to fetch and no page could overlap the tail.
  // The false flag alone closes the hole, and only then does L3 join L4 in one message.
  EXPECT_EQ(timeline->holeIndex, std::nullopt);
  EXPECT_EQ(describe(*timeline)[3], "assistant-t2:complete{L3#B0=ok,L4#B0=more}");
}

// The streamed L3 exists in no stored page, so prepending must keep it and put the older output in
// front. The message also stays streaming, because no page brought an end for t1.
TEST(ChatTimelineReducerHistory, OlderPageOfALiveTurnJoinsTheStreamingMessage) {
  const auto stored = entries({prompted("t1", {"q"}), textCompleted("t1", "L1", "B0", "first"),
                               textCompleted("t1", "L2", "B0", "second")});
  ChatTimelineReducer reducer;
  reducer.replaceAll({stored[2]}, true);
  reducer.applyDelta(contentDelta("t1", "L3", "B0", "third"));
  const auto timeline = reducer.prependEarlier({stored[0], stored[1]}, false);
  EXPECT_EQ(describe(*timeline),
            (Strings{"user-t1:complete{user-user-t1-0=q}",
                     "*assistant-t1:streaming{L1#B0=first,L2#B0=second,L3#B0=third}"}));
}

TEST(ChatTimelineReducerHistory, FailedCallOfAnotherPurposeLeavesTheReplyStreaming) {
  // A failed title or compaction call is not the reply's failure. It gets an error row of its own,
  // named after its call, and the reply's message must stay open.
  for (const auto purpose : {agent::LLMRunPurpose::titleGeneration, agent::LLMRunPurpose::compaction}) {
    SCOPED_TRACE(std::string(toString(purpose)));
    ChatTimelineReducer reducer;
    reducer.applyDelta(contentDelta("t1", "L1", "B0", "Hel"));
    reducer.applyDurable(entry("f", llmCallFailed("T9", "no title", purpose)));
    // This delta shows that the message was not sealed: it has to extend the same block, so that
    // "Hel" and "lo" read as "Hello" once the turn ends. The error row stands first although the
    // reply began streaming before it, because the reply is sealed later.
    reducer.applyDelta(contentDelta("t1", "L1", "B0", "lo"));
    const auto timeline = reducer.applyDurable(entry("end", turnEnded("t1")));
    EXPECT_EQ(describe(*timeline),
              (Strings{"assistant-error-T9:failed(Internal error: no title){}",
                       "assistant-t1:complete{L1#B0=Hello}"}));
  }
}

TEST(ChatTimelineReducerHistory, AFailedCallOfAnotherPurposeStandsWhereItStoodWholeInEveryPaging) {
  // The title call fails while the reply streams: shown above the reply, which seals later,
  // also where a page holds the failure and the turn's end but none of the reply.
  const auto stored = entries({prompted("t1", {"q"}), textCompleted("t1", "L1", "B0", "first"),
                               llmCallFailed("T9", "no title", agent::LLMRunPurpose::titleGeneration),
                               turnEnded("t1"), prompted("t2", {"next"}),
                               textCompleted("t2", "L2", "B0", "second"),
                               llmCallFailed("T8", "no title", agent::LLMRunPurpose::titleGeneration),
                               textCompleted("t2", "L3", "B0", "third"), turnEnded("t2")});
  ChatTimelineReducer whole;
  const auto expected = describe(*whole.replaceAll(stored, false));
  // Pins the title failure between the prompt and the reply it interrupted, so that the paged
  // folds are held to that place and not merely to each other.
  ASSERT_EQ(expected[1], "assistant-error-T9:failed(Internal error: no title){}");
  // With nine entries, pages of 7 start at e2: the newest page then holds the failure T9 and the
  // end of t1, while the reply e1 comes only with the next page and must still land below the
  // error row.
  for (std::size_t pageSize = 1; pageSize < stored.size(); ++pageSize) {
    SCOPED_TRACE("pages of " + std::to_string(pageSize));
    ChatTimelineReducer reducer;
    auto end = stored.size();
    // The subtraction cannot wrap, because the loop keeps pageSize below the number of entries.
    auto start = end - pageSize;
    auto timeline = reducer.replaceAll({stored.begin() + static_cast<std::ptrdiff_t>(start),
                                        stored.end()},
                                       start > 0);
    while (start > 0) {
      end = start;
      // The oldest page may be short: with pages of 2 the starts run 7, 5, 3, 1, 0, and the last
      // page is e0 alone. The flag given with each page turns false exactly when start reaches 0.
      start = end > pageSize ? end - pageSize : 0;
      timeline = reducer.prependEarlier({stored.begin() + static_cast<std::ptrdiff_t>(start),
                                         stored.begin() + static_cast<std::ptrdiff_t>(end)},
                                        start > 0);
    }
    EXPECT_EQ(describe(*timeline), expected);
  }
}

// A failed call seals the message, but only for the time being. Later output of the same turn
// reopens it, and the turn's own end then decides the final status.
TEST(ChatTimelineReducerHistory, TurnGoingOnAfterAFailedCallKeepsAllItsOutput) {
  const struct {
    std::string name;
    agent::TurnEndReason ending;
    std::string message;
  } cases[] = {
      {"the turn then completes: the earlier failure does not come back",
       agent::TurnEndReason::completed(), "assistant-t1:complete{L1#B0=tried,L2#B0=retried}"},
      {"the turn then fails", agent::TurnEndReason::failed(agent::AgentFailure::internalError("x")),
       "assistant-t1:failed(Internal error: x){L1#B0=tried,L2#B0=retried}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatTimelineReducer reducer;
    reducer.applyDelta(contentDelta("t1", "L1", "B0", "tried"));
    // The failure names L1, the call that streamed the text, and gives no other purpose, so it
    // lands on the reply's own message. Compare the title failures above, which get a separate
    // row.
    auto timeline = reducer.applyDurable(entry("f", llmCallFailed("L1", "overloaded")));
    EXPECT_EQ(describe(*timeline),
              (Strings{"assistant-t1:failed(Internal error: overloaded){L1#B0=tried}"}));
    // Output from a second call puts the message back to streaming and clears "overloaded", while
    // the text of the failed attempt stays in front of the new one. Neither ending below may bring
    // that first error back.
    timeline = reducer.applyDelta(contentDelta("t1", "L2", "B0", "retried"));
    EXPECT_EQ(describe(*timeline),
              (Strings{"*assistant-t1:streaming{L1#B0=tried,L2#B0=retried}"}));
    timeline = reducer.applyDurable(entry("end", turnEnded("t1", c.ending)));
    EXPECT_EQ(describe(*timeline), (Strings{c.message}));
  }
}

// The start of t2 seals t1 as interrupted, and the aborted end that follows does not change that
// status. Stored output arriving later is still added to the sealed message, and unlike a delta
// after a failed call it does not set it streaming again.
TEST(ChatTimelineReducerHistory, LateOutputOfAnEndedTurnReachesItsSealedMessage) {
  ChatTimelineReducer reducer;
  reducer.applyDelta(toolStarted("t1", "c1", "bash"));
  reducer.applyDelta(contentDelta("t2", "L", "B0", "other turn"));  // t1 interrupted
  reducer.applyDurable(entry("end", turnEnded("t1", agent::TurnEndReason::aborted())));
  // A tool result carries only its call id, so it has to be matched to the card of c1 in the
  // message of t1, although t2 is the one streaming now.
  auto timeline = reducer.applyDurable(entry("r", toolSucceeded("c1", {"late"})));
  timeline = reducer.applyDurable(entry("t", textCompleted("t1", "L0", "B9", "tail")));
  EXPECT_EQ(describe(*timeline),
            (Strings{"assistant-t1:interrupted{tool-c1(bash||succeeded|late),L0#B9=tail}",
                     "*assistant-t2:streaming{L#B0=other turn}"}));
}

TEST(ChatTimelineReducerHistory, ReloadDuringALiveTurnKeepsWhatStreamed) {
  ChatTimelineReducer reducer;
  const auto prompt = entry("p", prompted("t1", {"q"}));
  reducer.applyDurable(prompt);
  reducer.applyDelta(contentDelta("t1", "L", "B0", "Hel"));
  reducer.applyDelta(contentDelta("t1", "L", "B0", "lo wor"));
  // The reloaded page was read from the log, which holds no deltas.
  auto timeline = reducer.replaceAll({prompt}, false);
  // The page brings only the prompt, and a reload that trusted it alone would lose the
  // half-written reply. The streamed text has to survive as long as the page says nothing newer
  // about that turn.
  EXPECT_EQ(describe(*timeline), (Strings{"user-t1:complete{user-user-t1-0=q}",
                                          "*assistant-t1:streaming{L#B0=Hello wor}"}));
  // Continuing with "ld" checks that the kept message is still live and not a sealed copy: it must
  // extend "Hello wor", not open a block of its own.
  timeline = reducer.applyDelta(contentDelta("t1", "L", "B0", "ld"));
  EXPECT_EQ(describe(*timeline).back(), "*assistant-t1:streaming{L#B0=Hello world}");

  // A page that holds the turn's end is the newer word.
  timeline = reducer.replaceAll(
      {prompt, entry("c", textCompleted("t1", "L", "B0", "Hello world!")), entry("e", turnEnded("t1"))},
      false);
  // The stored text ends in an exclamation mark that was never streamed, which shows that the
  // page's version replaced the live one and was not appended to it.
  EXPECT_EQ(describe(*timeline), (Strings{"user-t1:complete{user-user-t1-0=q}",
                                          "assistant-t1:complete{L#B0=Hello world!}"}));
  // So is a page that has moved on to another turn.
  reducer.applyDelta(contentDelta("t2", "M", "B0", "live"));
  // The page knows only t3, so the live output of t2 is dropped and not carried over. With no end
  // stored for t3, its message reads as streaming.
  timeline = reducer.replaceAll({entry("x", textCompleted("t3", "N", "B0", "elsewhere"))}, false);
  EXPECT_EQ(describe(*timeline), (Strings{"*assistant-t3:streaming{N#B0=elsewhere}"}));
}

}  // namespace
}  // namespace brivel::chat

namespace brivel::chat {
namespace {

using namespace timeline_testing;  // NOLINT(google-build-using-namespace): test tables

// The stored entries folded in pages of `pageSize`, newest page first.
std::vector<std::string> foldedInPages(const std::vector<agent::AgentEventEntry>& stored,
                                       std::size_t pageSize) {
  // The page size must be at least 1: with 0 the window would never move and the loop below would
  // not end. A size beyond the number of entries gives one page holding everything.
  ChatTimelineReducer reducer;
  auto end = stored.size();
  auto begin = end > pageSize ? end - pageSize : 0;
  // The lambda captures begin and end by reference, so each call cuts the window as it stands
  // then. Both have to be moved before the next page is taken.
  auto page = [&] {
    return std::vector<agent::AgentEventEntry>(stored.begin() + static_cast<std::ptrdiff_t>(begin),
                                               stored.begin() + static_cast<std::ptrdiff_t>(end));
  };
  auto timeline = reducer.replaceAll(page(), begin > 0);
  while (begin > 0) {
    // Pages adjoin without sharing an entry: nine entries in pages of 4 are read as 5 to 8, then 1
    // to 4, then 0.
    end = begin;
    begin = end > pageSize ? end - pageSize : 0;
    timeline = reducer.prependEarlier(page(), begin > 0);
  }
  return describe(*timeline);
}

// Gives ids by position as entries does, but leaves the time to the default of entry, so tests
// built on it compare no timestamps.
std::vector<agent::AgentEventEntry> numbered(const std::vector<agent::AgentEvent>& events) {
  std::vector<agent::AgentEventEntry> result;
  for (std::size_t index = 0; index < events.size(); ++index) {
    result.push_back(entry("e" + std::to_string(index), events[index]));
  }
  return result;
}

// A reasoning block is stored at the end of its reply, after the blocks that followed it; read
// back, it stands where it streamed: before them and the reply's tool calls, after the turn's
// earlier replies.
TEST(ChatTimelineReducerHistory, StoredReasoningStandsWhereItStreamed) {
  // In the block ids of these events the trailing number is the block's place in its reply,
  // whereas the order of storing puts K.block.1 before K.block.0, and L.block.1 and L.block.3
  // before L.block.0 and L.block.2.
  const auto failed = agent::TurnEndReason::failed(agent::AgentFailure::internalError("x"));
  const auto seenFirst = textCompleted("t1", "K", "K.block.1", "Looking.");
  const auto reasonedFirst = reasoningCompleted("t1", "K", "K.block.0", "first", false);
  const auto seenThen = textCompleted("t1", "L", "L.block.1", "Running it.");
  const auto called = toolCompleted("t1", "c1", "bash", agent::JSONValue::Object{});
  const auto seenLast = textCompleted("t1", "L", "L.block.3", "Done.");
  const auto reasonedThen = reasoningCompleted("t1", "L", "L.block.0", "plan", false);
  const auto reasonedLast = reasoningCompleted("t1", "L", "L.block.2", "then", false);
  // Live, each block's part is made by its first delta; the completions follow as stored.
  const std::vector<agent::AgentEvent> live = {
      prompted("t1", {"q"}),
      reasoningDelta("t1", "K", "K.block.0", "first"),
      contentDelta("t1", "K", "K.block.1", "Looking."),
      seenFirst,
      reasonedFirst,
      reasoningDelta("t1", "L", "L.block.0", "plan"),
      contentDelta("t1", "L", "L.block.1", "Running it."),
      seenThen,
      reasoningDelta("t1", "L", "L.block.2", "then"),
      contentDelta("t1", "L", "L.block.3", "Done."),
      seenLast,
      toolStarted("t1", "c1", "bash"),
      called,
      reasonedThen,
      reasonedLast,
      turnEnded("t1", failed),
  };
  // These are the live events without the deltas and the tool start, in the same order. A change
  // to one list needs the same change in the other, or the comparison no longer tests placement
  // alone.
  const std::vector<agent::AgentEvent> stored = {
      prompted("t1", {"q"}), seenFirst,    reasonedFirst, seenThen,
      seenLast,              called,       reasonedThen,  reasonedLast,
      turnEnded("t1", failed)};
  ChatTimelineReducer liveReducer;
  ChatTimelineReducer::TimelinePtr timeline;
  // The live fold is the reference here: K.block.0, K.block.1, L.block.0 to L.block.3, then the
  // card of c1, since each part takes its place when its first delta or start arrives.
  for (const auto& event : live) timeline = liveReducer.applyDelta(event);
  const auto shown = describe(*timeline);
  ChatTimelineReducer whole;
  EXPECT_EQ(describe(*whole.replaceAll(numbered(stored), false)), shown);
  // With pages of 2, e5 and e6 come together: the call c1 and the reasoning L.block.0. The texts
  // that belong between them, e3 and e4, are prepended only afterwards, so a part's place cannot
  // follow from the order in which pages arrive.
  for (std::size_t pageSize = 1; pageSize < stored.size(); ++pageSize) {
    SCOPED_TRACE("pages of " + std::to_string(pageSize));
    EXPECT_EQ(foldedInPages(numbered(stored), pageSize), shown);
  }
}

// A failed model call and its turn's end, read in pages, show the failure once, on the reply
// when the turn had written one, whatever the pages cut.
TEST(ChatTimelineReducerHistory, FailedTurnReadInPagesShowsItsFailureOnce) {
  // The turn's end and the failed call carry the same message, "lost", so a failure shown for both
  // would appear as the same error twice.
  const auto failed = agent::TurnEndReason::failed(agent::AgentFailure::internalError("lost"));
  // The cases vary what surrounds the failure: text it can settle on, no output at all, another
  // turn's prompt stored before the failure arrives, and an earlier aborted reply that must not
  // receive it.
  const struct {
    std::string name;
    std::vector<agent::AgentEvent> events;
  } cases[] = {
      {"with text",
       {prompted("t1", {"q"}), textCompleted("t1", "L", "L.block.0", "Half"),
        llmCallFailed("L", "lost"), turnEnded("t1", failed), prompted("t2", {"next"}),
        textCompleted("t2", "M", "M.block.0", "Ok."), turnEnded("t2")}},
      {"without output", {prompted("t1", {"q"}), llmCallFailed("t1.llm", "lost"),
                          turnEnded("t1", failed), prompted("t2", {"next"})}},
      {"with a prompt queued behind it",
       {prompted("t1", {"q"}), textCompleted("t1", "L", "L.block.0", "Half"),
        prompted("t2", {"queued"}), llmCallFailed("L", "lost"), turnEnded("t1", failed),
        textCompleted("t2", "M", "M.block.0", "Ok."), turnEnded("t2")}},
      {"with an aborted turn before it",
       {prompted("t0", {"stop"}), textCompleted("t0", "K", "K.block.0", "Par"),
        turnEnded("t0", agent::TurnEndReason::aborted()), prompted("t1", {"q"}),
        textCompleted("t1", "L", "L.block.0", "Half"), llmCallFailed("L", "lost"),
        turnEnded("t1", failed)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stored = numbered(c.events);
    ChatTimelineReducer whole;
    const auto shown = describe(*whole.replaceAll(stored, false));
    // Pages of 1 bring the turn's end before the failed call that caused it, and the call before
    // the text it belongs to. The failure has to move to the reply when that text is finally
    // prepended.
    for (std::size_t pageSize = 1; pageSize < stored.size(); ++pageSize) {
      SCOPED_TRACE("pages of " + std::to_string(pageSize));
      EXPECT_EQ(foldedInPages(stored, pageSize), shown);
    }
  }
}

// A turn whose reply neither store kept (the disk filled as it streamed) is stored as its prompt
// and its failed end, maybe with what the log took of the reply or its failed call. Read back
// whole, in pages of every size and from both ends, it shows the error row the live view ended
// with, after the prompt, once.
TEST(ChatTimelineReducerHistory, FailedTurnWithoutAStoredReplyShowsItsFailure) {
  const auto failed = agent::TurnEndReason::failed(agent::AgentFailure::internalError("disk full"));
  const std::vector<agent::AgentEvent> next = {prompted("t2", {"next"}),
                                               textCompleted("t2", "M", "M.block.0", "Ok."),
                                               turnEnded("t2")};
  // The expected row depends on what was stored. The turn's end alone makes an empty assistant-t1,
  // stored text turns that row into a reply with content, and a failed call without output owns
  // the row under its own id, to which the end adds no second one.
  const struct {
    std::string name;
    std::vector<agent::AgentEvent> turn;
    std::string shown;
  } cases[] = {
      {"nothing of the reply", {prompted("t1", {"q"}), turnEnded("t1", failed)},
       "assistant-t1:failed(Internal error: disk full){}"},
      {"its blocks",
       {prompted("t1", {"q"}), textCompleted("t1", "L", "L.block.0", "Whole"),
        turnEnded("t1", failed)},
       "assistant-t1:failed(Internal error: disk full){L#L.block.0=Whole}"},
      {"its failed call",
       {prompted("t1", {"q"}), llmCallFailed("L", "disk full"), turnEnded("t1", failed)},
       "assistant-error-L:failed(Internal error: disk full){}"},
  };
  // Live, the reply streamed whole and the turn's end failed it.
  ChatTimelineReducer live;
  live.applyDelta(prompted("t1", {"q"}));
  live.applyDelta(contentDelta("t1", "L", "L.block.0", "Whole"));
  EXPECT_EQ(describe(*live.applyDelta(turnEnded("t1", failed))).back(),
            "assistant-t1:failed(Internal error: disk full){L#L.block.0=Whole}");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each turn is read both as the newest thing in the history and with a finished turn after it,
    // since the failure must stay under its own prompt and not drift to the end.
    for (const bool isLast : {true, false}) {
      SCOPED_TRACE(isLast ? "the last turn" : "a turn followed by another");
      auto events = c.turn;
      if (!isLast) events.insert(events.end(), next.begin(), next.end());
      const auto stored = numbered(events);
      ChatTimelineReducer whole;
      const auto shown = describe(*whole.replaceAll(stored, false));
      // Two messages are the prompt and its failure; the following turn adds its own prompt and
      // reply. An error shown twice would already break this count.
      ASSERT_EQ(shown.size(), isLast ? 2U : 4U) << ::testing::PrintToString(shown);
      EXPECT_EQ(shown[0], "user-t1:complete{user-user-t1-0=q}");
      EXPECT_EQ(shown[1], c.shown);
      for (std::size_t pageSize = 1; pageSize < stored.size(); ++pageSize) {
        SCOPED_TRACE("pages of " + std::to_string(pageSize));
        EXPECT_EQ(foldedInPages(stored, pageSize), shown);
      }
      const auto page = [&](std::size_t from, std::size_t to) {
        return std::vector<agent::AgentEventEntry>(
            stored.begin() + static_cast<std::ptrdiff_t>(from),
            stored.begin() + static_cast<std::ptrdiff_t>(to));
      };
      // Two entries leave no room for a gap, so the shortest case skips this loop when it is the
      // last turn. Followed by t2 it has five entries, and with split 2 and headEnd 1 the unread
      // entry is exactly the failed end, which neither loaded side knows of.
      for (std::size_t split = 2; split < stored.size(); ++split) {
        for (std::size_t headEnd = 1; headEnd < split; ++headEnd) {
          SCOPED_TRACE("loaded from " + std::to_string(split) + ", read from the start to " +
                       std::to_string(headEnd));
          ChatTimelineReducer fromStart;
          fromStart.replaceAll(page(split, stored.size()), true);
          fromStart.appendFromStart(page(0, headEnd), true);
          // As in the test that reads from both ends, the closing page overlaps what is loaded by
          // one entry, here e(split) of the tail and below e(headEnd - 1) of the head, so that the
          // two sides are seen to meet.
          EXPECT_EQ(describe(*fromStart.appendFromStart(page(headEnd, split + 1), true)), shown);
          ChatTimelineReducer fromEnd;
          fromEnd.replaceAll(page(split, stored.size()), true);
          fromEnd.appendFromStart(page(0, headEnd), true);
          EXPECT_EQ(describe(*fromEnd.prependEarlier(page(headEnd - 1, split), true)), shown);
        }
      }
    }
  }
}

// A turn ended as interrupted shows so even when it stored no output; an aborted one that
// wrote nothing shows nothing, live as stored.
TEST(ChatTimelineReducerHistory, InterruptedTurnWithoutOutputShowsItsEnd) {
  ChatTimelineReducer reducer;
  const auto timeline = reducer.replaceAll(
      numbered({prompted("t1", {"q"}), turnEnded("t1", agent::TurnEndReason::interrupted()),
                prompted("t2", {"r"}), turnEnded("t2", agent::TurnEndReason::aborted())}),
      false);
  EXPECT_EQ(describe(*timeline),
            (std::vector<std::string>{"user-t1:complete{user-user-t1-0=q}",
                                      "assistant-t1:interrupted{}",
                                      "user-t2:complete{user-user-t2-0=r}"}));
  // The aborted turn made no message, so the active leaf is the prompt of t2 and not an assistant
  // message that is nowhere in the timeline.
  EXPECT_EQ(timeline->activeLeaf, MessageID("user-t2"));
}


// A turn cut short while its tools ran, read in pages of every size: a call answered before
// the turn's end, one answered after it (as a reopened session answers it), and one never
// answered show as read whole, whichever page holds the call, its result and the end.
TEST(ChatTimelineReducerHistory, ACutShortTurnsCardsReadTheSameInPages) {
  const struct {
    std::string name;
    agent::TurnEndReason reason;
  } endings[] = {
      {"aborted", agent::TurnEndReason::aborted()},
      {"interrupted", agent::TurnEndReason::interrupted()},
      {"failed", agent::TurnEndReason::failed(agent::AgentFailure::internalError("x"))},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    // The three calls differ in when they are answered: c1 before the turn's end, c2 after it, c3
    // not at all. A finished turn follows, so the late result is not the last entry either.
    const std::vector<agent::AgentEvent> stored = {
        prompted("t1", {"q"}),
        toolCompleted("t1", "c1", "bash", agent::JSONValue::Object{}),
        toolCompleted("t1", "c2", "bash", agent::JSONValue::Object{}),
        toolCompleted("t1", "c3", "bash", agent::JSONValue::Object{}),
        toolSucceeded("c1", {"one"}),
        turnEnded("t1", ending.reason),
        toolSucceeded("c2", {"two"}),
        prompted("t2", {"again"}),
        textCompleted("t2", "L3", "B0", "Sure."),
        turnEnded("t2"),
    };
    ChatTimelineReducer whole;
    const auto shown = describe(*whole.replaceAll(numbered(stored), false));
    ASSERT_EQ(shown.size(), 4U);
    // These checks pin the whole fold before the pages are compared with it. The late result of c2
    // still counts after the end, and c3 is closed as failed under all three endings; its pattern
    // stops before the card's output, which is left unchecked.
    EXPECT_NE(shown[1].find("tool-c1(bash|{}|succeeded|one)"), std::string::npos) << shown[1];
    EXPECT_NE(shown[1].find("tool-c2(bash|{}|succeeded|two)"), std::string::npos) << shown[1];
    EXPECT_NE(shown[1].find("tool-c3(bash|{}|failed|"), std::string::npos) << shown[1];
    // Pages of 4 separate everything at once: the newest page starts at e6 with the result of c2,
    // the next holds its call, the result of c1 and the turn's end, and the call of c1 arrives
    // last. Results and the end must wait for calls not read yet.
    for (std::size_t pageSize = 1; pageSize < stored.size(); ++pageSize) {
      SCOPED_TRACE("pages of " + std::to_string(pageSize));
      EXPECT_EQ(foldedInPages(numbered(stored), pageSize), shown);
    }
  }
}
}  // namespace
}  // namespace brivel::chat
