#include "agent/ai/partial_message_builder.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/ai/tool_call_arguments.hpp"
#include "agent/errors/agent_error.hpp"

namespace brivel::agent {
namespace {

using Block = AssistantContentBlock;

PartialMessageBuilder makeBuilder() { return PartialMessageBuilder("anthropic-messages", "anthropic", "m-1"); }

TEST(PartialMessageBuilder, NewSnapshotIsEmptyAndKeepsIdentityAcrossSnapshots) {
  PartialMessageBuilder builder = makeBuilder();
  const AssistantMessage first = builder.snapshot();
  EXPECT_TRUE(first.content.empty());
  EXPECT_EQ(first.usage, Usage{});
  EXPECT_EQ(first.stopReason, StopReason::stop);
  EXPECT_EQ(first.api, "anthropic-messages");
  EXPECT_EQ(first.provider, "anthropic");
  EXPECT_EQ(first.model, "m-1");
  EXPECT_FALSE(first.responseModel || first.responseId || first.errorMessage || first.turnId);

  builder.appendTextDelta("x");
  builder.stopReason = StopReason::aborted;
  const AssistantMessage second = builder.snapshot();
  EXPECT_EQ(second.messageId, first.messageId);
  EXPECT_EQ(second.timestamp, first.timestamp);
  EXPECT_EQ(second.stopReason, StopReason::aborted);
  EXPECT_TRUE(first.content.empty()) << "a snapshot is an independent copy";
}

TEST(PartialMessageBuilder, DeltasExtendTheLastBlockOfTheirKindInModelOrder) {
  const struct {
    std::string_view name;
    std::vector<std::pair<char, std::string>> steps;  // 't' text, 'r' reasoning, 'c' call
    std::vector<std::size_t> positions;
    std::vector<Block> content;
  } cases[] = {
      {"text fragments join", {{'t', "Hel"}, {'t', "lo"}}, {0, 0}, {Block::text("Hello", std::nullopt)}},
      {"text after a tool call stays after it",
       {{'t', "a"}, {'c', "call"}, {'t', "b"}},
       {0, 1, 2},
       {Block::text("a", std::nullopt),
        Block::toolCall({"call", "bash", JSONValue(JSONValue::Object{}), std::nullopt}),
        Block::text("b", std::nullopt)}},
      {"reasoning after text opens a new block",
       {{'r', "a"}, {'t', "b"}, {'r', "c"}},
       {0, 1, 2},
       {Block::reasoning("a", std::nullopt), Block::text("b", std::nullopt),
        Block::reasoning("c", std::nullopt)}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto builder = makeBuilder();
    std::vector<std::size_t> positions;
    for (const auto& [kind, value] : testCase.steps) {
      if (kind == 't') positions.push_back(builder.appendTextDelta(value));
      if (kind == 'r') positions.push_back(builder.appendReasoningDelta(value));
      if (kind == 'c') positions.push_back(builder.startToolCall(value, "bash"));
    }
    EXPECT_EQ(positions, testCase.positions);
    EXPECT_EQ(builder.content, testCase.content);
  }
}

TEST(PartialMessageBuilder, ReasoningKeepsSignatureAndGoesToABlockTheCallerAppended) {
  auto builder = makeBuilder();
  builder.content.push_back(Block::reasoning("a", "sig-1", true));
  EXPECT_EQ(builder.appendReasoningDelta("b"), 0U);
  builder.content.push_back(Block::reasoning("", "sig-2"));
  EXPECT_EQ(builder.appendReasoningDelta("c"), 1U);
  EXPECT_EQ(builder.content, (std::vector<Block>{Block::reasoning("ab", "sig-1", true),
                                                 Block::reasoning("c", "sig-2")}));
  EXPECT_EQ(builder.reasoningBlockIndex(), 1U);
  EXPECT_EQ(builder.textBlockIndex(), std::nullopt);
  builder.appendTextDelta("t1");
  builder.startToolCall("c1", "bash");
  builder.appendTextDelta("t2");
  EXPECT_EQ(builder.textBlockIndex(), 2U) << "the first text block";
}

TEST(PartialMessageBuilder, FinalizedArgumentsDecodeLeniently) {
  const struct {
    std::string_view name;
    std::vector<std::string> fragments;
    JSONValue arguments;
  } cases[] = {
      {"object in pieces", {"{\"pa", "th\": \"a\"", "}"}, JSONValue::object({{"path", "a"}})},
      {"only blanks", {"  \n", "\t"}, JSONValue(JSONValue::Object{})},
      {"nothing", {}, JSONValue(JSONValue::Object{})},
      {"cut-off object", {"{\"a\":"}, JSONValue()},
      {"array at the top", {" [1] "}, JSONValue::array({1})},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto builder = makeBuilder();
    builder.appendTextDelta("before");
    EXPECT_EQ(builder.startToolCall("c1", "read"), 1U);
    for (const auto& fragment : testCase.fragments) builder.appendToolCallArgs(fragment, "c1");
    const auto finalized = builder.finalizeToolCall("c1");
    ASSERT_TRUE(finalized);
    const AgentToolCallBlock expected{"c1", "read", testCase.arguments, std::nullopt};
    EXPECT_EQ(finalized->first, 1U);
    EXPECT_EQ(finalized->second, expected);
    EXPECT_EQ(builder.content.at(1), Block::toolCall(expected));
    EXPECT_TRUE(builder.pendingToolCalls.empty());
  }
}

// A reply whose arguments never end used to take memory without bound; the call fails at the
// cap, with the arguments held so far and no more.
TEST(PartialMessageBuilder, ArgumentsPastTheCapFailTheCall) {
  auto builder = makeBuilder();
  builder.startToolCall("c1", "write");
  const std::string mebibyte(std::size_t{1} << 20, 'x');
  builder.appendToolCallArgs("{\"content\":\"", "c1");
  while (builder.pendingToolCalls.at("c1").argsJSON.size() + mebibyte.size() <=
         kMaxToolCallArgumentBytes) {
    builder.appendToolCallArgs(mebibyte, "c1");
  }
  const auto held = builder.pendingToolCalls.at("c1").argsJSON.size();
  try {
    builder.appendToolCallArgs(mebibyte, "c1");
    ADD_FAILURE() << "took arguments past the cap";
  } catch (const AgentError& error) {
    EXPECT_EQ(error, AgentError::streamProtocol("Tool call arguments exceed 32 MiB"));
  }
  EXPECT_EQ(builder.pendingToolCalls.at("c1").argsJSON.size(), held);
}

TEST(PartialMessageBuilder, UnknownAndRepeatedCallIdsChangeNothingElse) {
  auto builder = makeBuilder();
  builder.appendToolCallArgs("{\"x\":1}", "never-started");
  EXPECT_FALSE(builder.finalizeToolCall("never-started"));
  EXPECT_TRUE(builder.content.empty());

  builder.startToolCall("dup", "first");
  builder.startToolCall("dup", "second");
  ASSERT_EQ(builder.pendingToolCalls.size(), 1U);
  EXPECT_EQ(builder.pendingToolCalls.at("dup").contentIndex, 1U);
  builder.appendToolCallArgs("[2]", "dup");
  ASSERT_TRUE(builder.finalizeToolCall("dup"));
  const auto contentAfterFirstFinalize = builder.content;
  EXPECT_EQ(builder.content.at(0),
            Block::toolCall({"dup", "first", JSONValue(JSONValue::Object{}), std::nullopt}));
  EXPECT_EQ(builder.content.at(1),
            Block::toolCall({"dup", "second", JSONValue::array({2}), std::nullopt}));
  EXPECT_FALSE(builder.finalizeToolCall("dup"));
  EXPECT_EQ(builder.content, contentAfterFirstFinalize);
}

TEST(PartialMessageBuilder, PositionBeyondContentIsNotWritten) {
  auto builder = makeBuilder();
  builder.startToolCall("c1", "bash");
  builder.content.clear();
  const auto finalized = builder.finalizeToolCall("c1");
  ASSERT_TRUE(finalized);
  EXPECT_EQ(finalized->first, 0U);
  EXPECT_TRUE(builder.content.empty());
}

// A snapshot read on another thread and dropped there, with nothing that orders that thread's
// reads before the stream's next change (the flag below is relaxed, as a count of owners read
// by the stream would be): the change must not write the list the snapshot read.
TEST(PartialContentThreads, AListHandedToASnapshotIsNotWrittenAfterTheSnapshotGoes) {
  PartialContent content;
  content.push_back(Block::text("first", std::nullopt));
  std::optional<AssistantMessageSnapshot> snapshot(std::in_place, content.sharedBlocks(),
                                                   content.openBlock(), AssistantMessage());
  std::atomic<bool> isDropped = false;
  std::thread reader([&] {
    EXPECT_EQ(snapshot->contentCount(), 1U);
    snapshot.reset();
    isDropped.store(true, std::memory_order_relaxed);
  });
  while (!isDropped.load(std::memory_order_relaxed)) std::this_thread::yield();
  // The last block is text, so this takes it off the list to grow it again.
  content.appendText(" more");
  reader.join();
  EXPECT_EQ(content.at(0).getIf<Block::Text>()->text, "first more");
}

}  // namespace
}  // namespace brivel::agent
