/*
 * Drives SessionManager over an in-memory history store and checks the tree of entries it keeps,
 * the tip that new entries hang from, and the context built from the tip's branch. Entries come in
 * two ways: appended through the manager, which links each one under the tip, or handed to the
 * store beforehand, which allows absent parents, cycles and repeated ids. Several tests ask the
 * store itself, or a second manager opened on it, so that what the first manager holds in memory
 * is compared with a fresh load.
 */
#include "agent/session/session_manager.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/in_memory_agent_history_store.hpp"
#include "agent/session/session_context_builder.hpp"
#include "agent/session/session_manager_error.hpp"

namespace brivel::agent {
namespace {

// The same record serves each store and manager here, so a second manager opened on a store names
// the same session as the first.
SessionMetadata metadata() {
  SessionMetadata record;
  record.id = "s1";
  record.cwd = "/w";
  return record;
}

// The entries are stored in the order given, with the parent links they carry; the manager has to
// make a tree of them when it opens the store.
std::shared_ptr<InMemoryAgentHistoryStore> storeOf(const std::vector<SessionEntry>& entries = {}) {
  return std::make_shared<InMemoryAgentHistoryStore>("/mem", metadata(), entries);
}

// Labels serve as plain tree nodes here: id and parent are free to choose, and a label adds no
// message to a built context.
SessionEntry label(const std::string& id, const std::optional<std::string>& parent,
                   const std::string& target, const std::optional<std::string>& text) {
  return SessionEntry::label(LabelEntry{id, parent, 0, target, text});
}

// Order is kept, so a comparison also checks the sequence: root first for a branch, stored order
// for getEntries.
std::vector<std::string> ids(const std::vector<SessionEntry>& entries) {
  std::vector<std::string> result;
  for (const auto& entry : entries) result.push_back(entry.id());
  return result;
}

AgentMessage userTextMessage(const std::string& text) {
  return AgentMessage::user(UserMessage{{ContentBlock::text(text)}});
}

TEST(SessionManager, AppendsChainUnderTheTip) {
  auto store = storeOf();
  SessionManager manager(store, metadata());
  EXPECT_FALSE(manager.getLeafId());
  EXPECT_TRUE(manager.getEntries().empty());
  const auto first = manager.appendMessage(userTextMessage("hi"));
  // New ids are eight lower-case hex digits, so a hand-written id such as "zzzz" can't meet one by
  // chance.
  EXPECT_TRUE(std::regex_match(first, std::regex("^[0-9a-f]{8}$")));
  EXPECT_FALSE(manager.getEntry(first)->parentId());
  // A compaction is chained like a message: it hangs from the tip and becomes the tip itself.
  const auto second = manager.appendCompaction("s", first, 3, std::nullopt, false);
  EXPECT_EQ(manager.getEntry(second)->parentId(), first);
  EXPECT_EQ(manager.getEntry(second)->getIf<CompactionEntry>()->fromHook, false);
  EXPECT_EQ(manager.getLeafId(), second);
  // The store keeps a leaf of its own beside the manager's; an append has to move both.
  EXPECT_EQ(store->currentLeaf(), second);
  EXPECT_EQ(ids(manager.getBranch(std::nullopt)), (std::vector<std::string>{first, second}));
  // The count is an upper bound: of the two entries held, 1 gives one, 0 gives none and 9 gives
  // both.
  EXPECT_EQ(manager.getLastN(1).size(), 1U);
  EXPECT_EQ(manager.getLastN(0).size(), 0U);
  EXPECT_EQ(manager.getLastN(9).size(), 2U);
}

TEST(SessionManager, LoadsTreeLabelsAndNameOverAllBranches) {
  // Three branches come out of this: A-B and A-C share the root A, while D, whose parent is not
  // held, starts D-E.
  const std::vector<SessionEntry> entries = {
      label("A", std::nullopt, "A", "first"),
      SessionEntry::sessionInfo(SessionInfoEntry{"B", "A", 0, "\tword "}),
      label("C", "A", "A", " "),
      SessionEntry::sessionInfo(SessionInfoEntry{"D", "missing", 0, "two"}),
      label("E", "D", "A", ""),
  };
  SessionManager manager(storeOf(entries), metadata());
  // The last entry stored is the tip after loading.
  EXPECT_EQ(manager.getLeafId(), "E");
  EXPECT_EQ(ids(manager.getEntries()), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  EXPECT_EQ(ids(manager.getBranch("C")), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(ids(manager.getBranch("B")), (std::vector<std::string>{"A", "B"}));
  // An unheld parent starts the branch.
  EXPECT_EQ(ids(manager.getBranch(std::nullopt)), (std::vector<std::string>{"D", "E"}));
  // A start that is not held gives an empty branch, not an error.
  EXPECT_TRUE(manager.getBranch("nope").empty());
  // Both B and D carry a name, and the one stored later is given.
  EXPECT_EQ(manager.getSessionName(), "two");
  // Label texts apply in stored order: "first" is followed by C's blank and E's empty text, and
  // such text leaves A with no label.
  EXPECT_FALSE(manager.getLabel("A"));
}

TEST(SessionManager, BranchFromEarlierEntryKeepsBothBranches) {
  SessionManager manager(storeOf(), metadata());
  const auto a = manager.appendMessage(userTextMessage("a"));
  const auto b = manager.appendMessage(userTextMessage("b"));
  // Without a summary nothing is stored: the move returns its target, and the next append becomes
  // a second child of a.
  EXPECT_EQ(manager.moveTo(a, std::nullopt), a);
  const auto c = manager.appendMessage(userTextMessage("c"));
  EXPECT_EQ(ids(manager.getBranch(b)), (std::vector<std::string>{a, b}));
  EXPECT_EQ(ids(manager.getBranch(std::nullopt)), (std::vector<std::string>{a, c}));
  EXPECT_EQ(manager.getEntries().size(), 3U);

  // With a summary the move does store an entry: it hangs under the target b, becomes the tip, and
  // its id is what moveTo returns.
  const auto summary = manager.moveTo(b, BranchSummaryDraft{"left c", std::nullopt, false});
  ASSERT_TRUE(summary);
  const auto entry = manager.getEntry(*summary);
  ASSERT_TRUE(entry);
  const auto* record = entry->getIf<BranchSummaryEntry>();
  EXPECT_EQ(record->parentId, b);
  // fromId repeats the entry moved to, b, and not the tip that was left, c.
  EXPECT_EQ(record->fromId, b);
  EXPECT_EQ(manager.getLeafId(), summary);

  // A move to no entry makes the summary a root; with no id to put in fromId, the word "root"
  // stands there.
  const auto root = manager.moveTo(std::nullopt, BranchSummaryDraft{"fresh", std::nullopt, false});
  EXPECT_FALSE(manager.getEntry(*root)->parentId());
  EXPECT_EQ(manager.getEntry(*root)->getIf<BranchSummaryEntry>()->fromId, "root");

  // With neither target nor summary there is no id to return, yet the move counts: the next append
  // has no parent.
  EXPECT_FALSE(manager.moveTo(std::nullopt, std::nullopt));
  EXPECT_FALSE(manager.getEntry(manager.appendMessage(userTextMessage("new root")))->parentId());
}

// The tip's branch is kept between turns and extended by appends; every way the tip can move
// must leave each branch (and the context built from it) as a fresh walk would give it.
TEST(SessionManager, KeptTipBranchFollowsEveryMoveOfTheTip) {
  auto store = storeOf();
  SessionManager manager(store, metadata());
  using Ids = std::vector<std::string>;
  // Each entry on these branches is a message or a branch summary, and each gives one context
  // message, so the context must be as long as the branch.
  const auto expectTip = [&manager](const Ids& expected) {
    EXPECT_EQ(ids(manager.getBranch(std::nullopt)), expected);
    EXPECT_EQ(manager.buildContext().messages.size(), expected.size());
  };
  const auto a = manager.appendMessage(userTextMessage("a"));
  const auto b = manager.appendMessage(userTextMessage("b"));
  expectTip({a, b});
  const auto c = manager.appendMessage(userTextMessage("c"));
  expectTip({a, b, c});

  manager.branch(a);
  const auto d = manager.appendMessage(userTextMessage("d"));
  expectTip({a, d});
  // Asking for another leaf's branch must not replace the one kept for the tip, which is why the
  // tip is checked again right after.
  EXPECT_EQ(ids(manager.getBranch(c)), (Ids{a, b, c}));
  expectTip({a, d});

  // After a reset the next append starts a new tree, so nothing of a-d may remain in the tip's
  // branch.
  manager.resetLeaf();
  const auto e = manager.appendMessage(userTextMessage("e"));
  expectTip({e});
  const auto f = manager.appendMessage(userTextMessage("f"));
  expectTip({e, f});

  (void)manager.moveTo(b, std::nullopt);
  expectTip({a, b});
  const auto g = manager.appendMessage(userTextMessage("g"));
  expectTip({a, b, g});

  // The summary hangs under d, whose parent is a. The tip was g, so a branch that was merely
  // extended would wrongly begin a, b, g.
  const auto summary = manager.branchWithSummary(d, "left g", std::nullopt, false);
  expectTip({a, d, summary});

  // A manager opened on the same store walks afresh and finds the same branches.
  SessionManager reopened(store, metadata());
  // These are the four leaves of the finished trees: a leads to b and d, b to both c and g, d to
  // the summary, and e to f.
  for (const auto& [leaf, expected] : std::vector<std::pair<std::string, Ids>>{
           {c, {a, b, c}}, {f, {e, f}}, {g, {a, b, g}}, {summary, {a, d, summary}}}) {
    SCOPED_TRACE(leaf);
    EXPECT_EQ(ids(reopened.getBranch(leaf)), expected);
    EXPECT_EQ(ids(manager.getBranch(leaf)), expected);
  }
}

TEST(SessionManager, RefusedMovesAndLabelsChangeNothing) {
  auto store = storeOf();
  SessionManager manager(store, metadata());
  const auto a = manager.appendMessage(userTextMessage("a"));
  // Caught by hand rather than with EXPECT_THROW, so that the id and the message can be checked as
  // well.
  try {
    (void)manager.appendLabel("zzzz", "x");
    ADD_FAILURE() << "label of an unknown entry stored";
  } catch (const SessionManagerError& error) {
    EXPECT_EQ(error.entryId(), "zzzz");
    EXPECT_STREQ(error.what(), "Session entry not found: zzzz");
  }
  // With a summary the manager itself refuses the unknown target, before storing the summary; the
  // plain move below gets the store's error instead.
  EXPECT_THROW((void)manager.moveTo("zzzz", BranchSummaryDraft{"s", std::nullopt, false}),
               SessionManagerError);
  // The store refuses an unknown target; the tip must not follow it there.
  try {
    (void)manager.moveTo("zzzz", std::nullopt);
    ADD_FAILURE() << "move to an unknown entry succeeded";
  } catch (const AgentHistoryStoreError& error) {
    EXPECT_EQ(error.kind(), AgentHistoryStoreError::Kind::missingEntry);
  }
  // After three refusals the tip is still a, the store still holds one entry, and the next append
  // still hangs from a.
  EXPECT_EQ(manager.getLeafId(), a);
  EXPECT_EQ(store->loadEntries().size(), 1U);
  EXPECT_EQ(manager.getEntry(manager.appendMessage(userTextMessage("b")))->parentId(), a);

  // A label is an entry of its own: setting one on a also moves the tip to the label entry.
  const auto labelled = manager.appendLabel(a, "tag");
  EXPECT_EQ(manager.getLabel(a), "tag");
  EXPECT_EQ(manager.getLeafId(), labelled);
  (void)manager.appendLabel(a, std::nullopt);
  // A label entry without text takes the earlier "tag" away.
  EXPECT_FALSE(manager.getLabel(a));
  (void)manager.appendSessionName("  ");
  // A name of blanks only counts as no name, and blanks around a real one are dropped: " name "
  // reads back as "name".
  EXPECT_FALSE(manager.getSessionName());
  (void)manager.appendSessionName(" name ");
  EXPECT_EQ(manager.getSessionName(), "name");
}

TEST(SessionManager, ResetLeafMakesNewRootWhileStoreKeepsOldTip) {
  auto store = storeOf();
  SessionManager manager(store, metadata());
  const auto a = manager.appendMessage(userTextMessage("a"));
  manager.resetLeaf();
  // The reset is known to the manager alone: the store's leaf stays at a until something is
  // appended.
  EXPECT_EQ(store->currentLeaf(), a);
  // The first entry after the reset is a settings entry, so the model below comes from a branch
  // with no message on it.
  const auto b = manager.appendModelChange("p", "m");
  EXPECT_FALSE(manager.getEntry(b)->parentId());
  EXPECT_EQ(manager.buildContext().model, (ModelRef{"p", "m"}));
}

TEST(SessionManager, ParentCycleStopsTheWalkWithAnError) {
  // Only a damaged history holds such links; the store takes them in without checks.
  // C leads into the loop of A and B: the walk must stop there too, naming an entry on it.
  SessionManager manager(
      storeOf({label("A", "B", "A", "x"), label("B", "A", "A", "y"), label("C", "A", "A", "z")}),
      metadata());
  // From A the walk goes A, B, A; from C it goes C, A, B, A, so a check for coming back to the
  // start alone would never end it.
  for (const auto* start : {"A", "C"}) {
    SCOPED_TRACE(start);
    try {
      (void)manager.getBranch(start);
      ADD_FAILURE() << "walk of a cycle ended normally";
    } catch (const AgentHistoryStoreError& error) {
      EXPECT_EQ(error.kind(), AgentHistoryStoreError::Kind::cycle);
      // C only leads into the loop, so it must not be the entry named.
      EXPECT_TRUE(error.payload() == "A" || error.payload() == "B") << error.payload();
    }
  }
  // C was stored last and is the tip, so building the context runs into the same loop.
  EXPECT_THROW((void)manager.buildContext(), AgentHistoryStoreError);
}

TEST(SessionManager, RepeatedIdKeepsFirstPlaceAndLaterEntry) {
  SessionManager manager(storeOf({label("A", std::nullopt, "A", "one"), label("B", "A", "A", "two"),
                                  label("A", std::nullopt, "A", "three")}),
                         metadata());
  // Three entries were stored but two are held: the later A takes over the earlier one's place
  // ahead of B.
  EXPECT_EQ(ids(manager.getEntries()), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(manager.getEntry("A")->getIf<LabelEntry>()->label, "three");
}

// An id stored again takes its later parent, whether the earlier one was stored before it,
// after it, or not at all.
TEST(SessionManager, RepeatedIdTakesItsLaterParent) {
  using Ids = std::vector<std::string>;
  // `what` is printed on failure. The label texts "1" and "2" tell the earlier X from the later
  // one.
  struct Case {
    const char* what;
    std::vector<SessionEntry> stored;
    Ids branchOfX;
  };
  // X moves from P to Q in the first case. In the second it first names Q, which is not stored
  // yet, and then no parent, so Q must not be linked in when found. In the third the link to
  // "gone" gives way to Q, stored last.
  const std::vector<Case> cases = {
      {"earlier parent stored before",
       {label("P", std::nullopt, "P", "p"), label("X", "P", "P", "1"),
        label("Q", std::nullopt, "P", "q"), label("X", "Q", "P", "2")},
       {"Q", "X"}},
      {"earlier parent stored after",
       {label("X", "Q", "X", "1"), label("Q", std::nullopt, "X", "q"),
        label("X", std::nullopt, "X", "2")},
       {"X"}},
      {"earlier parent not stored, later one after",
       {label("X", "gone", "X", "1"), label("X", "Q", "X", "2"),
        label("Q", std::nullopt, "X", "q")},
       {"Q", "X"}},
  };
  for (const auto& each : cases) {
    SessionManager manager(storeOf(each.stored), metadata());
    // Link and content must both come from the later entry; checking one would miss a mix of the
    // two.
    EXPECT_EQ(ids(manager.getBranch("X")), each.branchOfX) << each.what;
    EXPECT_EQ(manager.getEntry("X")->getIf<LabelEntry>()->label, "2") << each.what;
  }
}

// The store may hold a child before its parent, or a parent it never stored; the branch is
// what a lookup of each parent by id finds.
TEST(SessionManager, ParentsAreFoundWhereverTheyAreStored) {
  SessionManager manager(
      storeOf({label("C", "B", "A", "c"), label("B", "A", "A", "b"),
               label("A", std::nullopt, "A", "a"), label("E", "gone", "A", "e")}),
      metadata());
  using Ids = std::vector<std::string>;
  // Entries stay in stored order, child before parent, while a branch is turned root first.
  EXPECT_EQ(ids(manager.getEntries()), (Ids{"C", "B", "A", "E"}));
  EXPECT_EQ(ids(manager.getBranch("C")), (Ids{"A", "B", "C"}));
  EXPECT_EQ(ids(manager.getBranch("E")), (Ids{"E"}));
  EXPECT_TRUE(manager.getBranch("gone").empty());

  // The tip after loading is E, stored last, so it has to be moved before the append can extend
  // C's branch.
  manager.branch("C");
  const auto next = manager.appendMessage(userTextMessage("next"));
  EXPECT_EQ(ids(manager.getBranch(std::nullopt)), (Ids{"A", "B", "C", next}));
  // A, B and C are labels, so only the new message counts.
  EXPECT_EQ(manager.buildContext().messages.size(), 1U);
}

// The manager reads only the settings entries that decide the context's model and level; the
// answer must be the one a rebuild from the whole branch gives.
TEST(SessionManager, ContextSettingsMatchARebuildFromTheWholeBranch) {
  const auto reply = [](const std::string& model) {
    AssistantMessage message;
    message.provider = "p";
    message.model = model;
    return AgentMessage::assistant(message);
  };
  using Step = std::function<void(SessionManager&)>;
  const Step ask = [](SessionManager& manager) {
    (void)manager.appendMessage(userTextMessage("q"));
  };
  // The step copies the model name, which is gone when the outer call returns, but refers to
  // `reply`, which lives as long as the test.
  const auto answer = [&reply](const std::string& model) -> Step {
    return [&reply, model](SessionManager& manager) { (void)manager.appendMessage(reply(model)); };
  };
  const auto change = [](const std::string& model) -> Step {
    return [model](SessionManager& manager) { (void)manager.appendModelChange("p", model); };
  };
  const auto level = [](ReasoningLevel value) -> Step {
    return [value](SessionManager& manager) { (void)manager.appendReasoningLevelChange(value); };
  };
  // In the third case a reply by "c" follows the change to "m2", so a search that stops at the
  // newest entry naming any model would answer wrongly.
  const std::vector<std::pair<std::string, std::vector<Step>>> cases = {
      {"first reply names the model", {ask, answer("a"), ask, answer("b")}},
      {"no reply yet", {ask, level(ReasoningLevel::low)}},
      {"newest change wins over replies and older changes",
       {ask, answer("a"), change("m1"), level(ReasoningLevel::high), ask, answer("b"), change("m2"),
        level(ReasoningLevel::low), ask, answer("c")}},
      {"change before any reply", {change("m1"), ask, answer("a"), level(ReasoningLevel::high)}},
  };
  for (const auto& [name, steps] : cases) {
    SCOPED_TRACE(name);
    auto store = storeOf();
    SessionManager manager(store, metadata());
    for (const auto& step : steps) step(manager);
    // Computed from the store's full branch once all steps have run, so both managers are held to
    // the plain rebuild and not to values written out here.
    const auto expected = buildSessionContext(store->loadCurrentBranch());
    // Once as appended (every entry held), once reopened (only outlines held).
    SessionManager reopened(store, metadata());
    for (auto* opened : {&manager, &reopened}) {
      const auto context = opened->buildContext();
      EXPECT_EQ(context.model, expected.model);
      EXPECT_EQ(context.reasoningLevel, expected.reasoningLevel);
      EXPECT_EQ(context.messages.size(), expected.messages.size());
    }
  }
}

}  // namespace
}  // namespace brivel::agent
