/*
 * Scripts a run of model replies, drives a harness through them and compares the records that run
 * leaves behind: session entries, durable log, event stream and HTTP request bodies.
 * MessagesHarness wires the server, provider and harness together; replies are used in order, so a
 * test's reply list and its request(index) calls must stay in step. The tests first prompt a few
 * times and note the entries, then compact or navigate, and several end with one more prompt to
 * show which context the model now gets. Tests that stop work inside a model call use stalledReply
 * and wait for the request count to rise before they cancel or interrupt.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/provider/anthropic/anthropic_test_support.hpp"
#include "agent/provider/anthropic/messages_stream_reply.hpp"
#include "agent/ai/stream_registry.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/harness/session_before_compact_hook_event.hpp"
#include "agent/io/agent_failure.hpp"
#include "agent/session/branch_summary_entry.hpp"
#include "agent/session/compaction_entry.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/http/curl_http_client.hpp"
#include "platform/json_coding.hpp"

// Compaction and navigation driven through the harness's own calls against a local Messages
// server: what the session tree and the event log record, what clients see, and what the
// next request to the model carries.
namespace brivel::agent {
namespace {

using anthropic_test::CannedReply;
using anthropic_test::messagesReply;
using anthropic_test::MessagesServer;
using anthropic_test::ReceivedRequest;
using harness_testing::EventRecorder;
using harness_testing::HarnessFixture;
using harness_testing::promptCommand;
using EventCase = AgentEvent::Case;

// Stops right after the opening tag, so a test builds the whole expected text by adding the
// summary and "\n</summary>".
constexpr auto kCompactionLeadIn =
    "The transcript history before this point was compacted into the following "
    "summary:\n\n<summary>\n";
// Its counterpart for navigation is closed with a bare "</summary>", without the line break a
// compaction summary has before its closing tag.
constexpr auto kBranchSummaryLeadIn =
    "The following is a summary of a branch that this transcript came back from:\n\n<summary>\n";
// With 50 recent tokens kept, a cut always falls on the newest of these prompts.
constexpr uint32_t kKeepRecentTokens = 50;

// A prompt of about a hundred estimated tokens.
std::string longPrompt(const std::string& name) { return name + ": " + std::string(400, 'x'); }

// The start of a Messages stream that never finishes: the server holds it open.
CannedReply stalledReply(const std::string& text) {
  // Cuts a complete reply just before its content block ends, so the client has received the text
  // but no end of block or message. The marker has to be present in what messagesReply builds:
  // without it find() gives npos and resize() throws.
  auto reply = messagesReply(text);
  reply.body.resize(reply.body.find("event: content_block_stop"));
  reply.stallsAfterBody = true;
  return reply;
}

// The text blocks of a Messages request, in order, each led by its message's role.
std::vector<std::string> requestTexts(const ReceivedRequest& request) {
  // Message content comes either as a plain string or as an array of blocks, and both forms yield
  // the same "role: text" lines, so expectations don't depend on which one the provider chose. A
  // message with two text blocks gives two lines, and blocks of another type are dropped.
  std::vector<std::string> texts;
  const auto body = platform::parseJson(request.body);
  for (const auto& message : body.at("messages")) {
    const auto role = message.at("role").get<std::string>() + ": ";
    const auto& content = message.at("content");
    if (content.is_string()) {
      texts.push_back(role + content.get<std::string>());
      continue;
    }
    for (const auto& block : content) {
      if (block.at("type") == "text") texts.push_back(role + block.at("text").get<std::string>());
    }
  }
  return texts;
}

// The one user text of a summary request.
std::string summaryPromptText(const ReceivedRequest& request) {
  // The returned text still has its "user: " prefix, which is why callers test for parts and
  // endings instead of equality. The size check is an EXPECT because an ASSERT can't be used in a
  // function that returns a value; the empty case is therefore handled by hand.
  const auto texts = requestTexts(request);
  EXPECT_EQ(texts.size(), 1U);
  return texts.empty() ? std::string() : texts.front();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The recorded events of the given cases, in order.
std::vector<std::string> namesAmong(const EventRecorder& recorder, const std::vector<EventCase>& cases) {
  // The order comes from the recorder, not from the list of cases, and repeats are kept. A test
  // can thus check the order of chosen events while others occur between them.
  std::vector<std::string> result;
  for (const auto& item : recorder.items()) {
    const auto which = item.event().which();
    if (std::find(cases.begin(), cases.end(), which) != cases.end()) {
      result.emplace_back(toString(which));
    }
  }
  return result;
}

// Finds the single event carrying this payload type. None or several is recorded as a failure but
// doesn't stop the test: the caller then gets a default-made payload or the first one found, so
// Payload must be default constructible. Clear the recorder first if an earlier step already
// produced such an event.
template <typename Payload>
Payload onlyEvent(const EventRecorder& recorder) {
  std::vector<Payload> found;
  for (const auto& item : recorder.items()) {
    if (const auto* payload = item.event().getIf<Payload>()) found.push_back(*payload);
  }
  EXPECT_EQ(found.size(), 1U);
  return found.empty() ? Payload{} : found.front();
}

// Returns the first matching item that has a log entry; items of the same case without an entry
// are passed over. It throws when none is found, so a caller has to wait for the event before
// passing in the recorder's items.
AgentEventEntry durableOf(const std::vector<AgentEventStreamItem>& items, EventCase which) {
  for (const auto& item : items) {
    if (item.entryIf() && item.event().which() == which) return *item.entryIf();
  }
  throw std::runtime_error("no durable " + std::string(toString(which)));
}

/// A harness on the Anthropic provider, talking to a local Messages server.
struct MessagesHarness {
  // The server is built in the initializer list because its base URL goes into the model options
  // below. The configure callback is set before open(), so that the harness is created with this
  // model, stream function and keep limit.
  explicit MessagesHarness(std::vector<CannedReply> replies) : server(std::move(replies)) {
    auto auth = std::make_shared<anthropic_test::FakeAuthStorage>(
        std::map<std::string, std::string>{{"anthropic", "sk-test"}});
    registry->registerProvider(
        std::make_shared<AnthropicProvider>(auth, std::make_shared<platform::CurlHttpClient>()));
    // The callback holds this, so a MessagesHarness must stay where it was built and not be copied
    // or moved.
    fixture.configure = [this](AgentHarnessOptions& options) {
      options.model = anthropic_test::testModel(server.baseUrl());
      options.streamFn = registry->makeStreamFn();
      options.compactionSettings.keepRecentTokens = kKeepRecentTokens;
    };
    harness = fixture.open().get();
  }

  // Counts from zero over every request the server got, prompts and summaries alike: after three
  // prompts, the summary request is number 3. An index that hasn't arrived yet throws from at(),
  // so wait for the request first when another thread is making it.
  [[nodiscard]] ReceivedRequest request(std::size_t index) {
    return server.received().at(index);
  }

  // Member order matters. Destruction runs from the bottom up, so the fixture goes before the
  // registry and the server, and the harness isn't left talking to a server that is already gone.
  MessagesServer server;
  std::shared_ptr<StreamRegistry> registry = std::make_shared<StreamRegistry>();
  HarnessFixture fixture;
  // Not owned: it points into what the fixture holds and is valid for as long as the fixture keeps
  // that harness open.
  AgentHarness* harness = nullptr;
};

// Compacts twice in one session, first with instructions and then without, to show that the second
// summary builds on the first and that the cut moves forward by one turn.
TEST(AgentHarnessCompaction, ManualCompactionIsRecordedAndStartsTheNextRequest) {
  MessagesHarness setup({
      messagesReply("Answer one."),
      messagesReply("Answer two."),
      messagesReply("Answer three."),
      messagesReply("Summary one."),
      messagesReply("Answer four."),
      messagesReply("Summary two."),
      messagesReply("Answer five."),
  });
  auto& harness = *setup.harness;
  for (const auto* name : {"one", "two", "three"}) harness.prompt(longPrompt(name));
  // Six entries, prompt and answer in turn: branch[4] is prompt "three" and branch[5] its answer.
  // The indexes used below rest on this layout.
  const auto branch = harness.session()->getBranch(std::nullopt);
  ASSERT_EQ(branch.size(), 6U);
  const auto logBefore = setup.fixture.loggedBranch();
  // Attached after the three turns, so that the exact list of names further down holds the
  // compaction's events and none from the prompts.
  EventRecorder recorder(harness.eventStream(0));

  // The newest answer is a few tokens, well under the 50 to keep, while the prompt before it has
  // about a hundred. Counting back from the end therefore passes the limit at prompt "three", and
  // branch[4] becomes the first kept entry.
  const auto result = harness.compact(std::optional<std::string>("Keep the names."));
  EXPECT_EQ(result.summary, "Summary one.");
  EXPECT_EQ(result.firstKeptEntryId, branch[4].id());
  EXPECT_GT(result.tokensBefore, 0);

  // The summary request carries the history before the cut, and the instructions.
  const auto summaryRequest = setup.request(3);
  EXPECT_TRUE(contains(platform::parseJson(summaryRequest.body).at("system").get<std::string>(),
                       "You are a context summarization assistant."));
  const auto summaryPrompt = summaryPromptText(summaryRequest);
  EXPECT_TRUE(contains(summaryPrompt, longPrompt("two")));
  EXPECT_TRUE(contains(summaryPrompt, "Answer two."));
  EXPECT_FALSE(contains(summaryPrompt, longPrompt("three")));
  EXPECT_TRUE(summaryPrompt.ends_with("\n\nAdditional focus: Keep the names."));

  // The tree holds the compaction entry at its leaf.
  const auto leaf = harness.session()->getEntry(*harness.session()->getLeafId());
  ASSERT_TRUE(leaf);
  const auto* entry = leaf->getIf<CompactionEntry>();
  ASSERT_TRUE(entry);
  // The entry hangs under the old leaf, branch[5], and not under the cut. The summarised entries
  // stay in the tree; firstKeptEntryId alone marks where the kept part begins.
  EXPECT_EQ(entry->parentId, branch[5].id());
  EXPECT_EQ(entry->firstKeptEntryId, branch[4].id());
  EXPECT_EQ(entry->summary, "Summary one.");
  // The flag is optional, and an absent one counts the same as false.
  EXPECT_FALSE(entry->fromHook.value_or(false));
  // Clients still see every message, the summarised ones included.
  EXPECT_EQ(harness.messages().size(), 6U);

  // Clients see the start, the logged completion and the move of the branch, in order.
  recorder.waitFor(EventCase::branchChanged);
  EXPECT_EQ(recorder.names(),
            (std::vector<std::string>{"compactStarted", "compactCompleted", "branchChanged"}));
  const auto started = onlyEvent<CompactStarted>(recorder);
  // Both ids are built from the first kept entry: "compact:" plus the id of branch[4], with ":llm"
  // added for the model call.
  EXPECT_EQ(started.id.rawValue, "compact:" + branch[4].id());
  EXPECT_EQ(started.llmCallId.rawValue, "compact:" + branch[4].id() + ":llm");
  EXPECT_EQ(started.reason, CompactReason::manual);
  // The range includes both ends and covers what was summarised: branch[0] to branch[3], the last
  // entry before the cut.
  EXPECT_EQ(started.range.from.rawValue, branch[0].id());
  EXPECT_EQ(started.range.to.rawValue, branch[3].id());
  // The completion is read as a log entry because its log id is needed below, both for the branch
  // move and for the parent of the next turn.
  const auto completed = durableOf(recorder.items(), EventCase::compactCompleted);
  EXPECT_EQ(completed.event.getIf<CompactCompleted>()->id, started.id);
  EXPECT_EQ(completed.event.getIf<CompactCompleted>()->summary, "Summary one.");
  EXPECT_EQ(onlyEvent<BranchChanged>(recorder),
            (BranchChanged{logBefore.back().id, completed.id, BranchChangeReason::compact}));

  // The log's branch gained the completion, and the next turn hangs under it.
  auto logged = setup.fixture.loggedBranch();
  // Three events were seen but the log's branch grew by one: the completion is on it, while the
  // start and the branch change are not.
  ASSERT_EQ(logged.size(), logBefore.size() + 1);
  EXPECT_EQ(logged.back().id, completed.id);
  EXPECT_EQ(logged.back().event, completed.event);

  // The next request starts from the summary, then the kept turn; nothing before the cut.
  harness.prompt(longPrompt("four"));
  // Request 4 has four texts where the plain history would have seven: the summary replaces the
  // first two turns, and the third turn and the new prompt follow unchanged.
  EXPECT_EQ(requestTexts(setup.request(4)),
            (std::vector<std::string>{
                std::string("user: ") + kCompactionLeadIn + "Summary one.\n</summary>",
                "user: " + longPrompt("three"), "assistant: Answer three.",
                "user: " + longPrompt("four")}));
  logged = setup.fixture.loggedBranch();
  // With n entries before the compaction, the completion sits at index n and the first event of
  // the next turn at n + 1.
  EXPECT_EQ(logged.at(logBefore.size() + 1).parentId, completed.id);

  // A later compaction, without instructions, updates the previous summary and cuts again.
  recorder.clear();
  // Passing no instructions also changes the reported reason: this call shows up as automatic
  // below, while the earlier one with instructions was manual.
  harness.compact(std::optional<std::string>());
  const auto updatePrompt = summaryPromptText(setup.request(5));
  // The cut has moved on to prompt "four", so the turn kept last time is now summarised. The older
  // turns reach the model through the previous summary.
  EXPECT_TRUE(contains(updatePrompt, longPrompt("three")));
  EXPECT_FALSE(contains(updatePrompt, longPrompt("four")));
  EXPECT_TRUE(contains(updatePrompt, "<previous-summary>\nSummary one.\n</previous-summary>"));
  EXPECT_FALSE(contains(updatePrompt, "Additional focus"));
  recorder.waitFor(EventCase::branchChanged);
  EXPECT_EQ(onlyEvent<CompactStarted>(recorder).reason, CompactReason::automatic);
  harness.prompt(longPrompt("five"));
  // The second summary stands alone at the front; the first one is not sent beside it.
  EXPECT_EQ(requestTexts(setup.request(6)),
            (std::vector<std::string>{
                std::string("user: ") + kCompactionLeadIn + "Summary two.\n</summary>",
                "user: " + longPrompt("four"), "assistant: Answer four.",
                "user: " + longPrompt("five")}));
}

// Interrupts a turn whose reply is stuck while another prompt is already queued. It checks the
// order of the three pieces of work and that the unfinished reply leaves no entry behind.
TEST(AgentHarnessCompaction, InterruptingCompactionCutsTheRunningTurnShortAndRunsNext) {
  MessagesHarness setup({
      messagesReply("Answer one."),
      messagesReply("Answer two."),
      stalledReply("Answer thr"),
      messagesReply("Auto summary."),
      messagesReply("Answer four."),
  });
  auto& harness = *setup.harness;
  harness.prompt(longPrompt("one"));
  harness.prompt(longPrompt("two"));
  EventRecorder recorder(harness.eventStream(0));

  harness.dispatch(promptCommand(longPrompt("three")), CommandDelivery::enqueue);
  // The third request shows that the turn is inside its model call. Sending the interrupt before
  // that could catch the prompt still queued, and there would be no running reply to cut short.
  setup.server.waitForRequests(3);
  // Queued ahead of the compaction, yet expected to run after it: interrupt delivery goes in front
  // of work that is waiting.
  harness.dispatch(promptCommand(longPrompt("four")), CommandDelivery::enqueue);
  harness.dispatch(AgentCommand::compact(CompactRequest::automatic()),
                   CommandDelivery::interrupt);
  harness.waitForIdle();
  // Two turns settle, the aborted one and the queued one. An idle harness doesn't prove that the
  // recorder has caught up, so the second event is awaited too.
  recorder.waitFor(EventCase::turnSettled, 2);

  // The stalled turn ends aborted, the compaction runs next, the queued prompt after it.
  EXPECT_EQ(namesAmong(recorder, {EventCase::turnEnded, EventCase::turnSettled, EventCase::compactStarted,
                                  EventCase::compactCompleted, EventCase::branchChanged, EventCase::prompted}),
            (std::vector<std::string>{"prompted", "turnEnded", "turnSettled", "compactStarted",
                                      "compactCompleted", "branchChanged", "prompted",
                                      "turnEnded", "turnSettled"}));
  // CompactRequest::automatic() carries its own reason, which has to come through the command
  // queue unchanged.
  EXPECT_EQ(onlyEvent<CompactStarted>(recorder).reason, CompactReason::automatic);
  std::vector<TurnEndReason::Case> endings;
  for (const auto& item : recorder.items()) {
    if (const auto* ended = item.event().getIf<TurnEnded>()) endings.push_back(ended->reason.which());
  }
  // The first ending belongs to the stalled prompt "three", the second to prompt "four".
  EXPECT_EQ(endings, (std::vector<TurnEndReason::Case>{TurnEndReason::Case::aborted,
                                                       TurnEndReason::Case::completed}));

  // The aborted reply was not stored; the compaction keeps the prompt it answered.
  const auto branch = harness.session()->getBranch(std::nullopt);
  // Eight entries: two full turns at 0 to 3, prompt "three" at 4, the compaction at 5, then prompt
  // "four" and its answer at 6 and 7. A stored partial reply would have made it nine.
  ASSERT_EQ(branch.size(), 8U);
  const auto* entry = branch[5].getIf<CompactionEntry>();
  ASSERT_TRUE(entry);
  // Prompt "three" is the newest entry when the compaction runs and exceeds the 50 tokens by
  // itself, so the cut falls on it and the unanswered prompt is kept in full.
  EXPECT_EQ(entry->firstKeptEntryId, branch[4].id());
  EXPECT_EQ(entry->summary, "Auto summary.");
  const auto summaryPrompt = summaryPromptText(setup.request(3));
  EXPECT_TRUE(contains(summaryPrompt, longPrompt("two")));
  EXPECT_FALSE(contains(summaryPrompt, longPrompt("three")));

  // Two user texts follow each other because no assistant reply lies between them.
  EXPECT_EQ(requestTexts(setup.request(4)),
            (std::vector<std::string>{
                std::string("user: ") + kCompactionLeadIn + "Auto summary.\n</summary>",
                "user: " + longPrompt("three"), "user: " + longPrompt("four")}));
  EXPECT_EQ(harness_testing::names(setup.fixture.loggedBranch()).back(), "turnEnded");
}

// Goes back one turn with a summary of what is left behind, continues from there, then returns to
// the old tip without a summary. The two moves differ in what they store and in whether the model
// is called.
TEST(AgentHarnessCompaction, NavigationWithASummaryStoresItWhereTheBranchContinues) {
  MessagesHarness setup({
      messagesReply("Answer one."),
      messagesReply("Answer two."),
      messagesReply("Left behind."),
      messagesReply("Answer three."),
  });
  auto& harness = *setup.harness;
  harness.prompt(longPrompt("one"));
  // The last of these four events, turnEnded, is where the log's leaf has to land once navigation
  // goes back to the first answer.
  const auto firstTurnLog = setup.fixture.loggedBranch();
  ASSERT_EQ(harness_testing::names(firstTurnLog),
            (std::vector<std::string>{"prompted", "contentCompleted", "llmCallCompleted",
                                      "turnEnded"}));
  harness.prompt(longPrompt("two"));
  const auto branch = harness.session()->getBranch(std::nullopt);
  ASSERT_EQ(branch.size(), 4U);
  const auto secondTurnLog = setup.fixture.loggedBranch();
  const auto entriesBefore = harness.session()->getEntries().size();
  EventRecorder recorder(harness.eventStream(0));

  NavigateOptions options;
  options.summarize = true;
  options.customInstructions = "Mention the files.";
  // branch[1] is the first answer, so the branch being left is branch[2] and branch[3], the second
  // turn.
  const auto result = harness.navigateTree(branch[1].id(), options);
  EXPECT_FALSE(result.cancelled);
  EXPECT_FALSE(result.editorText);

  // The summary request saw only the branch being left.
  const auto summaryPrompt = summaryPromptText(setup.request(2));
  // The first turn is shared by the old and the new position. It stays in the context as it is, so
  // it must not be summarised as well.
  EXPECT_TRUE(contains(summaryPrompt, longPrompt("two")));
  EXPECT_TRUE(contains(summaryPrompt, "Answer two."));
  EXPECT_FALSE(contains(summaryPrompt, longPrompt("one")));
  EXPECT_TRUE(summaryPrompt.ends_with("\n\nAdditional focus: Mention the files."));

  // One branch-summary entry under the target, now the leaf.
  EXPECT_EQ(harness.session()->getEntries().size(), entriesBefore + 1);
  ASSERT_TRUE(result.summaryEntryId);
  EXPECT_EQ(harness.session()->getLeafId(), result.summaryEntryId);
  const auto stored = harness.session()->getEntry(*result.summaryEntryId);
  ASSERT_TRUE(stored);
  const auto* summary = stored->getIf<BranchSummaryEntry>();
  ASSERT_TRUE(summary);
  // Here the parent and fromId are the same entry, the navigation target, and not the leaf that
  // was left.
  EXPECT_EQ(summary->parentId, branch[1].id());
  EXPECT_EQ(summary->fromId, branch[1].id());
  // Compares the end only, since the stored summary may have text in front of the model's reply.
  // The request check below uses the stored text for the same reason.
  EXPECT_TRUE(summary->summary.ends_with("Left behind."));
  EXPECT_EQ(summary->fromHook, false);
  // The turns left behind read and changed no files, so both lists are present but empty.
  EXPECT_EQ(summary->details,
            JSONValue(JSONValue::Object{{"readFiles", JSONValue(JSONValue::Array{})},
                                        {"modifiedFiles", JSONValue(JSONValue::Array{})}}));

  // The log's leaf went back to the end of the answer's turn; clients are told of the move.
  const AgentEventID answerEvent = firstTurnLog.back().id;
  // The log's leaf moves to an existing event, and no new log entry is made for a navigation. Its
  // event therefore names two old ids: the end of the second turn and the end of the first.
  EXPECT_EQ(setup.fixture.loggedBranch().back().id, answerEvent);
  recorder.waitFor(EventCase::branchChanged);
  EXPECT_EQ(recorder.names(), std::vector<std::string>{"branchChanged"});
  EXPECT_EQ(onlyEvent<BranchChanged>(recorder),
            (BranchChanged{secondTurnLog.back().id, answerEvent, BranchChangeReason::navigate}));

  // The next request carries the summary in place of the branch it left.
  harness.prompt(longPrompt("three"));
  const auto texts = requestTexts(setup.request(3));
  ASSERT_EQ(texts.size(), 4U);
  EXPECT_EQ(texts[0], "user: " + longPrompt("one"));
  EXPECT_EQ(texts[1], "assistant: Answer one.");
  EXPECT_EQ(texts[2], std::string("user: ") + kBranchSummaryLeadIn + summary->summary +
                          "</summary>");
  EXPECT_EQ(texts[3], "user: " + longPrompt("three"));
  // The first turn's four events fill indexes 0 to 3, so index 4 is the new turn's first event.
  // Its parent shows that the log forks after the first turn.
  EXPECT_EQ(setup.fixture.loggedBranch().at(4).parentId, answerEvent);

  // Back to the first branch's tip without a summary: nothing stored, no model call.
  recorder.clear();
  const auto entriesBeforeReturn = harness.session()->getEntries().size();
  const auto back = harness.navigateTree(branch[3].id(), {});
  // No summary was made, so summaryEntryId holds the entry navigated to.
  EXPECT_EQ(back.summaryEntryId, branch[3].id());
  EXPECT_EQ(harness.session()->getEntries().size(), entriesBeforeReturn);
  // Still the four requests from before: two prompts, one branch summary and prompt "three".
  EXPECT_EQ(setup.server.received().size(), 4U);
  EXPECT_EQ(setup.fixture.loggedBranch().back().id, secondTurnLog.back().id);
  recorder.waitFor(EventCase::branchChanged);
  EXPECT_EQ(onlyEvent<BranchChanged>(recorder).to, secondTurnLog.back().id);
}

// Cancels a navigation through its signal while the summary is streaming. The entries, the leaf
// and the log must all be as they were.
TEST(AgentHarnessCompaction, CancelledBranchSummaryLeavesTheSessionWhereItWas) {
  MessagesHarness setup({
      messagesReply("Answer one."),
      messagesReply("Answer two."),
      stalledReply("Left beh"),
      messagesReply("Answer three."),
  });
  auto& harness = *setup.harness;
  harness.prompt(longPrompt("one"));
  harness.prompt(longPrompt("two"));
  const auto entriesBefore = harness.session()->getEntries();
  const auto leafBefore = harness.session()->getLeafId();
  const auto logBefore = setup.fixture.loggedBranch();
  EventRecorder recorder(harness.eventStream(0));

  // Shared by both threads: the lambda copies the pointer, so the signal lives as long as either
  // side needs it.
  auto signal = std::make_shared<platform::CancellationSignal>();
  // navigateTree blocks until the summary ends, and this one stalls, so it runs on its own thread
  // to leave the test free to cancel it. The references it captures stay valid because get() is
  // called below.
  auto navigation = std::async(std::launch::async, [&harness, &entriesBefore, signal] {
    NavigateOptions options;
    options.summarize = true;
    return harness.navigateTree(entriesBefore[1].id(), options, signal);
  });
  // Two prompts came first, so the third request is the summary call, and the cancel arrives while
  // that is open.
  setup.server.waitForRequests(3);
  signal->cancel();
  const auto result = navigation.get();
  // A cancelled navigation comes back as a normal result with the flag set, whereas an aborted
  // compaction throws.
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.summaryEntryId);
  EXPECT_EQ(harness.session()->getEntries(), entriesBefore);
  EXPECT_EQ(harness.session()->getLeafId(), leafBefore);
  EXPECT_EQ(setup.fixture.loggedBranch().back().id, logBefore.back().id);

  // Nothing was announced, and the harness goes on where it was.
  harness.prompt(longPrompt("three"));
  // Two turns of two texts each plus the new prompt make five; a stored summary would add a sixth.
  EXPECT_EQ(requestTexts(setup.request(3)).size(), 5U);
  recorder.waitFor(EventCase::turnSettled);
  // The recorder has been attached since before the navigation, so an announced move would stand
  // ahead of this turn's start.
  EXPECT_EQ(recorder.names().front(), "turnStarted");
}

// Aborts a compaction during its summary stream. Unlike the cancelled navigation, this leaves a
// trace: a failure in the log, though the session tree is unchanged.
TEST(AgentHarnessCompaction, AbortEndsAStalledCompactionAndStoresNothing) {
  MessagesHarness setup({
      messagesReply("Answer one."),
      messagesReply("Answer two."),
      stalledReply("Half a summ"),
      messagesReply("Answer three."),
  });
  auto& harness = *setup.harness;
  harness.prompt(longPrompt("one"));
  harness.prompt(longPrompt("two"));
  const auto entriesBefore = harness.session()->getEntries();
  const auto logBefore = setup.fixture.loggedBranch();
  EventRecorder recorder(harness.eventStream(0));

  // compact() blocks on the stalled reply, so it needs a thread of its own for abort() to be
  // called meanwhile.
  auto compaction = std::async(std::launch::async, [&harness] {
    return harness.compact(std::optional<std::string>("focus"));
  });
  setup.server.waitForRequests(3);
  harness.abort();
  try {
    // The error crosses threads: get() rethrows here what compact() threw there.
    compaction.get();
    FAIL() << "the compaction was aborted";
  } catch (const AgentError& error) {
    EXPECT_EQ(error.kind(), AgentError::Kind::cancelled);
  }

  // Nothing was stored in the tree; the failure is what the log and clients learn.
  EXPECT_EQ(harness.session()->getEntries(), entriesBefore);
  recorder.waitFor(EventCase::compactFailed);
  EXPECT_EQ(recorder.names(), (std::vector<std::string>{"compactStarted", "compactFailed"}));
  const auto failed = durableOf(recorder.items(), EventCase::compactFailed);
  EXPECT_EQ(failed.event.getIf<CompactFailed>()->error, AgentFailure::cancelled());
  // The failure has an id of its own, while a completion carries the id of its start event. Don't
  // pair a start with its failure by id.
  EXPECT_NE(failed.event.getIf<CompactFailed>()->id, onlyEvent<CompactStarted>(recorder).id);
  const auto logged = setup.fixture.loggedBranch();
  // One entry more, the failure itself. compactStarted is not on the log's branch here either.
  ASSERT_EQ(logged.size(), logBefore.size() + 1);
  EXPECT_EQ(logged.back().id, failed.id);
  EXPECT_EQ(logged.back().event, failed.event);

  // The harness takes the next prompt with the whole history.
  const auto answer = harness.prompt(longPrompt("three"));
  // The log's new failure entry has no effect on the context: the two turns are sent in full,
  // without a summary.
  EXPECT_EQ(requestTexts(setup.request(3)),
            (std::vector<std::string>{"user: " + longPrompt("one"), "assistant: Answer one.",
                                      "user: " + longPrompt("two"), "assistant: Answer two.",
                                      "user: " + longPrompt("three")}));
  EXPECT_EQ(answer.content.size(), 1U);
}

// Covers the time before a model call exists to be cancelled: the abort must be remembered and
// take effect once the hook returns.
TEST(AgentHarnessCompaction, AbortBeforeTheSummaryRequestStillStopsTheCompaction) {
  MessagesHarness setup({
      messagesReply("Answer one."),
      messagesReply("Answer two."),
      stalledReply("Half a summ"),
  });
  auto& harness = *setup.harness;
  harness.prompt(longPrompt("one"));
  harness.prompt(longPrompt("two"));
  const auto entriesBefore = harness.session()->getEntries();
  // The stop comes while the compaction is still in its hooks, before any model call.
  auto entered = std::make_shared<std::promise<void>>();
  auto gate = std::make_shared<std::promise<void>>();
  // A shared future can be copied along with the hook's lambda; a plain one can't.
  auto opened = gate->get_future().share();
  harness.on<SessionBeforeCompactHookEvent>(
      [entered, opened](const SessionBeforeCompactHookEvent&, const AgentHarnessContext&) {
        entered->set_value();
        opened.wait();
        // An empty result neither cancels nor supplies a summary, so the abort alone is what ends
        // the compaction.
        return std::optional<SessionBeforeCompactHookEvent::Result>{};
      });

  auto compaction = std::async(std::launch::async, [&harness] {
    return harness.compact(std::optional<std::string>());
  });
  entered->get_future().wait();
  // The abort has to come before the gate opens. The other way round, the compaction could reach
  // the model first and this would test the same case as above.
  harness.abort();
  gate->set_value();
  try {
    compaction.get();
    FAIL() << "the compaction was aborted";
  } catch (const AgentError& error) {
    EXPECT_EQ(error.kind(), AgentError::Kind::cancelled);
  }
  EXPECT_EQ(harness.session()->getEntries(), entriesBefore);
  // The two prompts account for both requests, so no summary was asked for and the third scripted
  // reply stays unused.
  EXPECT_EQ(setup.server.received().size(), 2U);
}

// A before-compact hook either stops the compaction or hands in its own summary; the model is
// asked for none in either case.
TEST(AgentHarnessCompaction, BeforeCompactHookCancelsOrSuppliesTheSummary) {
  using Result = SessionBeforeCompactHookEvent::Result;
  // Each row gets a new server, harness and hook, so the outcome of one can't affect the next.
  const struct {
    std::string name;
    bool cancels;
  } cases[] = {{"cancel", true}, {"supplied summary", false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    MessagesHarness setup({
        messagesReply("Answer one."),
        messagesReply("Answer two."),
        messagesReply("Answer three."),
    });
    auto& harness = *setup.harness;
    harness.prompt(longPrompt("one"));
    harness.prompt(longPrompt("two"));
    const auto entriesBefore = harness.session()->getEntries();
    const auto logBefore = setup.fixture.loggedBranch();
    std::optional<std::string> seenCustom;
    harness.on<SessionBeforeCompactHookEvent>(
        [&seenCustom, cancels = row.cancels](const SessionBeforeCompactHookEvent& event,
                                             const AgentHarnessContext&) {
          seenCustom = event.custom;
          if (cancels) return std::optional<Result>(Result{true, std::nullopt});
          // The cut and the token count are handed back as the preparation computed them; the hook
          // replaces the summary text alone.
          return std::optional<Result>(
              Result{false, CompactionResult{"From the hook.", event.preparation.firstKeptEntryId,
                                             event.preparation.tokensBefore, std::nullopt}});
        });
    EventRecorder recorder(harness.eventStream(0));

    std::optional<CompactionResult> result;
    try {
      result = harness.compact(std::optional<std::string>("focus"));
      // Reaching this line means compact() returned, which is right for the supplying row; the
      // catch below is right for the cancelling one. Both branches check the row, so neither
      // outcome can pass for the wrong case.
      EXPECT_FALSE(row.cancels) << "a cancelling hook must stop the compaction";
    } catch (const AgentError& error) {
      EXPECT_TRUE(row.cancels) << error.what();
      EXPECT_STREQ(error.what(), AgentError::internalError("Compaction cancelled by hook").what());
    }
    // The instructions given to compact() reach the hook as event.custom.
    EXPECT_EQ(seenCustom, "focus");
    EXPECT_EQ(setup.server.received().size(), 2U);

    if (row.cancels) {
      recorder.waitFor(EventCase::compactFailed);
      EXPECT_EQ(recorder.names(), (std::vector<std::string>{"compactStarted", "compactFailed"}));
      EXPECT_EQ(harness.session()->getEntries(), entriesBefore);
      // A cancelling hook is logged as a failure, one entry more, although no session entry was
      // added.
      EXPECT_EQ(setup.fixture.loggedBranch().size(), logBefore.size() + 1);
    } else {
      ASSERT_TRUE(result);
      EXPECT_EQ(result->summary, "From the hook.");
      recorder.waitFor(EventCase::branchChanged);
      EXPECT_EQ(recorder.names(),
                (std::vector<std::string>{"compactStarted", "compactCompleted", "branchChanged"}));
      const auto leaf = harness.session()->getEntry(*harness.session()->getLeafId());
      ASSERT_TRUE(leaf);
      const auto* entry = leaf->getIf<CompactionEntry>();
      ASSERT_TRUE(entry);
      EXPECT_EQ(entry->summary, "From the hook.");
      // Marks the summary as coming from a hook; the model-made one in the first test has this
      // unset or false.
      EXPECT_TRUE(entry->fromHook.value_or(false));
    }

    // The next request carries the hook's summary, or the whole history when it cancelled.
    harness.prompt(longPrompt("three"));
    // Two prompts came before and the hook spared the summary call, so this prompt is request 2 in
    // both rows.
    const auto texts = requestTexts(setup.request(2));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), row.cancels ? "user: " + longPrompt("one")
                                         : std::string("user: ") + kCompactionLeadIn +
                                               "From the hook.\n</summary>");
    EXPECT_EQ(texts.back(), "user: " + longPrompt("three"));
  }
}

}  // namespace
}  // namespace brivel::agent
