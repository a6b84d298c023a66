#include "agent/provider/anthropic/anthropic_request_encoder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/ai/context.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/provider/anthropic/anthropic_request_builder.hpp"
#include "agent/provider/anthropic/anthropic_request_test_support.hpp"
#include "platform/json_coding.hpp"

// Inside the support's namespace, so that its names win over the other suites' in a unity batch.
namespace brivel::agent::test {
namespace {

// A conversation as it grows step by step: each step appends what one turn adds, so the
// merged tool results grow, the cache mark moves off blocks written before, and blocks that
// were last stop being last.
std::vector<std::vector<LLMMessage>> conversationSteps() {
  return {
      {user({ContentBlock::text("List the files, then \"read\" one.\n\ttab")})},
      {assistant({AssistantContentBlock::reasoning("I should list.", "sig-1"),
                  AssistantContentBlock::text("Listing.", std::nullopt), call("t1", "ls"),
                  call("t2", "pwd")})},
      {toolResult("t1", {ContentBlock::text("a.txt\nb.png\n")})},
      {toolResult("t2", {ContentBlock::text("/work \xC3\xA9 bad:\xFF")})},
      {assistant({AssistantContentBlock::reasoning("", "redacted-data", true),
                  AssistantContentBlock::reasoning("unsigned", std::nullopt),
                  call("t3", "show b.png")})},
      {toolResult("t3", {ContentBlock::text("the image:"), ContentBlock::text(""),
                         ContentBlock::image("image/png", "iVBORw0KGgo=")})},
      {user({ContentBlock::text("And this one?"), ContentBlock::image("image/jpeg", "/9j/4AAQ")})},
      {assistant({AssistantContentBlock::text("A photo.", std::nullopt)})},
      {user({ContentBlock::text("Thanks."), ContentBlock::image("image/gif")})},
      {assistant({AssistantContentBlock::text("", std::nullopt), call("t4", "true")})},
      {toolResult("t4", {})},
  };
}

Model reasoningModel() {
  Model model;
  model.id = "anthropic/claude-x.1";
  model.api = "anthropic-messages";
  model.provider = "anthropic";
  model.reasoning = true;
  return model;
}

Context startContext() {
  Context context;
  context.systemPrompt = "You are terse.";
  context.tools = std::make_shared<const std::vector<Tool>>(std::vector<Tool>{
      Tool{"bash", "Runs a command.", JSONValue::object({{"type", JSONValue("object")}})}});
  return context;
}

std::string wholeBody(const AnthropicMessagesRequest& request) {
  return platform::dumpJson(platform::encode(request));
}

TEST(AnthropicRequestEncoder, GrowingConversationGivesTheWholeDocumentsBytes) {
  StreamOptions marked;
  marked.reasoning = ReasoningLevel::high;
  StreamOptions unmarked;
  unmarked.cacheRetention = CacheRetention::none;
  StreamOptions longMark;
  longMark.cacheRetention = CacheRetention::longTerm;
  longMark.temperature = 0.25;
  const struct {
    const char* name;
    StreamOptions options;
    std::size_t byteBudget;
  } cases[] = {
      {"cache mark, reasoning on", marked, AnthropicRequestEncoder::kDefaultByteBudget},
      {"no cache mark", unmarked, AnthropicRequestEncoder::kDefaultByteBudget},
      {"long cache mark, temperature", longMark, AnthropicRequestEncoder::kDefaultByteBudget},
      {"budget keeps only a message or two", marked, 400},
      {"budget keeps nothing", marked, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    AnthropicRequestEncoder encoder(row.byteBudget);
    auto context = startContext();
    std::size_t step = 0;
    for (auto& added : conversationSteps()) {
      SCOPED_TRACE(step++);
      for (auto& message : added) context.messages.push_back(std::move(message));
      const auto request = buildAnthropicMessagesRequest(reasoningModel(), context, row.options);
      const auto expected = wholeBody(request);
      EXPECT_EQ(encoder.encode(request), expected);
      // Asked again, everything comes from what was kept.
      EXPECT_EQ(encoder.encode(request), expected);
    }
  }
}

// Conversations sent as records: the same records (copies of one message) as an earlier
// request, a record swapped for an equal one or a changed one, a list cut at either end, and
// two conversations taking turns on one encoder.
TEST(AnthropicRequestEncoder, ConversationOfKeptRecordsGivesTheWholeDocumentsBytes) {
  std::vector<LLMMessage> records;
  for (auto& added : conversationSteps()) {
    for (auto& message : added) records.push_back(std::move(message));
  }
  // Equal to record 3, but another record; and a changed one of its kind.
  const auto equalToThree = LLMMessage(LLMMessage::Storage(records[3].storage()));
  const auto changedThree = toolResult("t2", {ContentBlock::text("/elsewhere")});
  const auto equalIndex = records.size();
  records.push_back(equalToThree);
  const auto changedIndex = records.size();
  records.push_back(changedThree);
  // Groups with nothing to send.
  const auto emptyAssistant = records.size();
  records.push_back(assistant({AssistantContentBlock::text("", std::nullopt)}));
  const auto emptyUser = records.size();
  records.push_back(user({ContentBlock::image("image/gif")}));
  using Indexes = std::vector<std::size_t>;
  const struct {
    const char* name;
    std::vector<Indexes> requests;
  } cases[] = {
      {"growing by turns", {{0}, {0, 1}, {0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 5}}},
      {"the same twice", {{0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}}},
      {"cut at the end, then grown again", {{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2}, {0, 1, 2, 3, 4}}},
      {"an equal record in the middle", {{0, 1, 2, 3, 4, 5}, {0, 1, 2, equalIndex, 4, 5}}},
      {"a changed record in the middle", {{0, 1, 2, 3, 4, 5}, {0, 1, 2, changedIndex, 4, 5}}},
      {"cut at the front", {{0, 1, 2, 3, 4, 5, 6}, {4, 5, 6}, {4, 5, 6, 7}}},
      {"two conversations in turn",
       {{0, 1, 2}, {8, 9, 10}, {0, 1, 2, 3, 4}, {8, 9, 10, 0}, {0, 1, 2, 3, 4, 5, 6}}},
      {"groups with nothing to send",
       {{0, emptyAssistant},
        {0, emptyAssistant, 2},
        {0, emptyAssistant, 2, 1, emptyUser},
        {0, emptyAssistant, 2, 1, emptyUser, emptyAssistant, emptyUser}}},
  };
  StreamOptions marked;
  StreamOptions unmarked;
  unmarked.cacheRetention = CacheRetention::none;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    for (const auto* options : {&marked, &unmarked}) {
      SCOPED_TRACE(options == &marked ? "marked" : "unmarked");
      AnthropicRequestEncoder encoder;
      for (const auto& indexes : row.requests) {
        SCOPED_TRACE(::testing::PrintToString(indexes));
        auto context = startContext();
        for (const auto index : indexes) context.messages.push_back(records[index]);
        const auto expected =
            wholeBody(buildAnthropicMessagesRequest(reasoningModel(), context, *options));
        const auto shell = buildAnthropicRequestShell(reasoningModel(), context, *options);
        EXPECT_EQ(encoder.encode(shell, nullptr, context.messages, cacheControlFor(*options)),
                  expected);
      }
    }
  }
}

// Values the messages' own equality takes as equal although they are written differently.
TEST(AnthropicRequestEncoder, ArgumentsEqualButWrittenDifferentlyAreWrittenAfresh) {
  const struct {
    const char* name;
    JSONValue first;
    JSONValue second;
  } cases[] = {
      {"composed and decomposed letter", JSONValue("caf\xC3\xA9"), JSONValue("cafe\xCC\x81")},
      {"zero and negative zero", JSONValue(0.0), JSONValue(-0.0)},
      {"inside an array", JSONValue::array({JSONValue("\xC3\xA9")}),
       JSONValue::array({JSONValue("e\xCC\x81")})},
      {"object key", JSONValue::object({{"\xC3\xA9", 1}}), JSONValue::object({{"e\xCC\x81", 1}})},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    AnthropicRequestEncoder encoder;
    for (const auto* input : {&row.first, &row.second}) {
      AnthropicMessagesRequest request;
      request.model = "m";
      request.messages = {
          AnthropicMessage{AnthropicMessageRole::assistant,
                           {AnthropicContentBlock::ToolUse{"t1", "bash", *input, std::nullopt}}}};
      EXPECT_EQ(encoder.encode(request), wholeBody(request));
    }
  }
}

// Requests that differ only in their system prompt or their tools, some of them equal as
// values but written differently; more of each than are kept, asked for twice round, so kept
// texts are also dropped and written again.
TEST(AnthropicRequestEncoder, SystemPromptsAndToolListsAreReusedOnlyWhenWrittenAlike) {
  const auto tool = [](std::optional<std::string> description, JSONValue schema) {
    return AnthropicTool{"bash", std::move(description), std::move(schema)};
  };
  const auto schema = JSONValue::object({{"type", JSONValue("object")}});
  const std::vector<AnthropicTool> oneTool{tool("Runs a command.", schema)};
  const struct {
    const char* name;
    std::optional<std::string> system;
    std::vector<AnthropicTool> tools;
  } cases[] = {
      {"one tool", "Be brief.", oneTool},
      {"another description", "Be brief.", {tool("Runs a shell command.", schema)}},
      {"no description", "Be brief.", {tool(std::nullopt, schema)}},
      {"zero",
       "Be brief.",
       {tool("Runs a command.", JSONValue::object({{"minimum", JSONValue(0.0)}}))}},
      {"negative zero",
       "Be brief.",
       {tool("Runs a command.", JSONValue::object({{"minimum", JSONValue(-0.0)}}))}},
      {"composed key",
       "Be brief.",
       {tool("Runs a command.", JSONValue::object({{"caf\xC3\xA9", 1}}))}},
      {"decomposed key",
       "Be brief.",
       {tool("Runs a command.", JSONValue::object({{"cafe\xCC\x81", 1}}))}},
      {"two tools",
       "Be brief.",
       {tool("Runs a command.", schema), AnthropicTool{"read", "Reads.", schema}}},
      {"no tools", "Be brief.", {}},
      {"another system prompt", "Be \"brief\".\n\tThanks.", oneTool},
      {"composed system prompt", "caf\xC3\xA9", oneTool},
      {"decomposed system prompt", "cafe\xCC\x81", oneTool},
      {"empty system prompt", "", oneTool},
      {"no system prompt", std::nullopt, oneTool},
  };
  AnthropicRequestEncoder encoder;
  for (int round = 0; round < 2; ++round) {
    for (const auto& row : cases) {
      SCOPED_TRACE(row.name);
      AnthropicMessagesRequest request;
      request.model = "m";
      request.system = row.system;
      request.messages = {AnthropicMessage{AnthropicMessageRole::user,
                                           {AnthropicContentBlock::Text{"hi", std::nullopt}}}};
      request.tools = row.tools;
      request.toolChoice = AnthropicToolChoice::autoChoice();
      EXPECT_EQ(encoder.encode(request), wholeBody(request));

      // The same through definitions written once and shared, as a provider's calls take
      // them (a definition without a description has an empty one).
      std::vector<Tool> definitions;
      request.tools.clear();
      for (const auto& offered : row.tools) {
        const auto description = offered.description.value_or("");
        definitions.push_back(Tool{offered.name, description, offered.inputSchema});
        request.tools.push_back(AnthropicTool{offered.name, description, offered.inputSchema});
      }
      const auto written =
          encoder.writtenTools(std::make_shared<const std::vector<Tool>>(definitions));
      EXPECT_EQ(encoder.writtenTools(std::make_shared<const std::vector<Tool>>(definitions)),
                written);
      auto settings = request;
      settings.tools.clear();
      request.messages.clear();
      EXPECT_EQ(encoder.encode(settings, written.get(), {}, std::nullopt), wholeBody(request));
    }
  }
}

// Tool definitions that are pairwise written differently, and the text a body holds for each.
std::vector<std::vector<Tool>> distinctToolLists() {
  const auto tool = [](JSONValue schema) { return Tool{"bash", "Runs a command.", schema}; };
  const auto schema = JSONValue::object({{"type", JSONValue("object")}});
  return {
      {tool(schema)},
      {tool(JSONValue::object({{"minimum", JSONValue(0.0)}}))},
      // Equal to the one before as values.
      {tool(JSONValue::object({{"minimum", JSONValue(-0.0)}}))},
      {tool(schema), Tool{"read", "Reads.", schema}},
      {Tool{"read", "Reads.", schema}},
  };
}

std::string writtenTextOf(const std::vector<Tool>& tools) {
  std::vector<AnthropicTool> written;
  for (const auto& tool : tools) {
    written.push_back(AnthropicTool{tool.name, tool.description, tool.parameters});
  }
  return platform::dumpJson(platform::encode(written));
}

// Lists as runs hand them over: each run makes its own list and hands it to every request of
// the run. Lists written alike share one written form, whatever their identity, so that
// runs and sessions of the same tools reach the prompt cache; others get their own.
TEST(AnthropicRequestEncoder, ToolListsShareAWrittenFormOnlyWhenWrittenAlike) {
  const auto contents = distinctToolLists();
  const struct {
    const char* name;
    std::size_t list;
    std::size_t content;
  } steps[] = {
      {"a run's first request", 0, 0},
      {"its next request", 0, 0},
      {"the next run, the same tools", 1, 0},
      {"its next request", 1, 0},
      {"the earlier run's list once more", 0, 0},
      {"a changed schema", 2, 1},
      {"a schema equal as values, written differently", 3, 2},
      {"the changed schema's next request", 2, 1},
      {"another tool set", 4, 3},
      {"the second run once more", 1, 0},
  };
  AnthropicRequestEncoder encoder;
  std::map<std::size_t, std::shared_ptr<const std::vector<Tool>>> lists;
  std::vector<std::shared_ptr<const AnthropicWrittenTools>> forms;
  for (std::size_t index = 0; index < std::size(steps); ++index) {
    const auto& step = steps[index];
    SCOPED_TRACE(step.name);
    auto& list = lists[step.list];
    if (list == nullptr) list = std::make_shared<const std::vector<Tool>>(contents[step.content]);
    forms.push_back(encoder.writtenTools(list));
    EXPECT_EQ(forms.back()->text, writtenTextOf(contents[step.content]));
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
      EXPECT_EQ(forms[earlier] == forms.back(), steps[earlier].content == step.content)
          << "against " << steps[earlier].name;
    }
  }
}

// One block of memory handed out again whenever it is free, as an allocator may place a list
// made after another is freed at the address of the freed one; other requests go to the heap.
struct ReusedBlock {
  alignas(std::max_align_t) std::array<std::byte, 512> bytes{};
  bool isTaken = false;
};

template <class T>
struct ReusedBlockAllocator {
  using value_type = T;
  explicit ReusedBlockAllocator(ReusedBlock& reused) : block(&reused) {}
  template <class U>
  explicit ReusedBlockAllocator(const ReusedBlockAllocator<U>& other) : block(other.block) {}
  T* allocate(std::size_t count) {
    if (block->isTaken || count * sizeof(T) > block->bytes.size()) {
      return std::allocator<T>().allocate(count);
    }
    block->isTaken = true;
    return reinterpret_cast<T*>(block->bytes.data());
  }
  void deallocate(T* pointer, std::size_t count) {
    if (reinterpret_cast<std::byte*>(pointer) != block->bytes.data()) {
      std::allocator<T>().deallocate(pointer, count);
      return;
    }
    block->isTaken = false;
  }
  friend bool operator==(const ReusedBlockAllocator&, const ReusedBlockAllocator&) = default;
  ReusedBlock* block;
};

// A run's list is let go of once the run ends, and the next one may be made at its address.
// Each tool set comes in two runs in a row, so a form is found for a new list after the list
// it was known by; with more tool sets than are kept, forms are dropped too. Either every
// list may take the reused address, or only the second of each tool set's two.
TEST(AnthropicRequestEncoder, AToolListMadeWhereAnotherWasGetsItsOwnForm) {
  const auto contents = distinctToolLists();
  for (const bool isFirstReused : {true, false}) {
    SCOPED_TRACE(isFirstReused ? "every list reused" : "second lists reused");
    ReusedBlock reused;
    AnthropicRequestEncoder encoder;
    for (std::size_t run = 0; run < 4 * contents.size(); ++run) {
      SCOPED_TRACE(run);
      const auto& content = contents[run / 2 % contents.size()];
      const auto list = isFirstReused || run % 2 == 1
                            ? std::allocate_shared<const std::vector<Tool>>(
                                  ReusedBlockAllocator<std::vector<Tool>>(reused), content)
                            : std::make_shared<const std::vector<Tool>>(content);
      for (int request = 0; request < 2; ++request) {
        EXPECT_EQ(encoder.writtenTools(list)->text, writtenTextOf(content));
      }
    }
  }
}

TEST(AnthropicRequestEncoder, WritesARequestWithoutMessagesOrTools) {
  AnthropicMessagesRequest request;
  request.model = "m";
  request.maxTokens = 1;
  AnthropicRequestEncoder encoder;
  EXPECT_EQ(encoder.encode(request), wholeBody(request));
  EXPECT_EQ(encoder.encode(request), R"({"model":"m","max_tokens":1,"messages":[]})");
}

TEST(AnthropicRequestEncoderThreads, CallsSharingOneEncoderEachGetTheirOwnBytes) {
  StreamOptions options;
  options.reasoning = ReasoningLevel::low;
  std::vector<AnthropicMessagesRequest> requests;
  // The same requests as a shell and its records.
  std::vector<AnthropicMessagesRequest> shells;
  std::vector<std::vector<LLMMessage>> conversations;
  std::vector<std::string> expected;
  auto context = startContext();
  for (auto& added : conversationSteps()) {
    for (auto& message : added) context.messages.push_back(std::move(message));
    requests.push_back(buildAnthropicMessagesRequest(reasoningModel(), context, options));
    shells.push_back(buildAnthropicRequestShell(reasoningModel(), context, options));
    conversations.push_back(context.messages);
    expected.push_back(wholeBody(requests.back()));
  }
  const auto mark = cacheControlFor(options);
  // Small enough that the threads also drop what the others kept.
  AnthropicRequestEncoder encoder(1500);
  std::vector<std::vector<std::string>> mismatches(4);
  {
    std::vector<std::jthread> threads;
    for (std::size_t thread = 0; thread < mismatches.size(); ++thread) {
      threads.emplace_back([&, thread] {
        for (int round = 0; round < 20; ++round) {
          for (std::size_t index = 0; index < requests.size(); ++index) {
            const auto which = (index + thread) % requests.size();
            if (encoder.encode(requests[which]) != expected[which] ||
                encoder.encode(shells[which], nullptr, conversations[which], mark) !=
                    expected[which]) {
              mismatches[thread].push_back(expected[which]);
            }
          }
        }
      });
    }
  }
  for (const auto& wrong : mismatches) EXPECT_TRUE(wrong.empty());
}

// Runs on several threads handing over their lists, some of them equal, so that a kept form
// changes the list it is known by while others look it up.
TEST(AnthropicRequestEncoderThreads, ToolListsHandedOverOnSeveralThreadsGetTheirOwnForms) {
  const auto contents = distinctToolLists();
  std::vector<std::shared_ptr<const std::vector<Tool>>> lists;
  std::vector<std::string> expected;
  for (const std::size_t content : {0u, 0u, 1u, 2u, 0u, 3u, 4u}) {
    lists.push_back(std::make_shared<const std::vector<Tool>>(contents[content]));
    expected.push_back(writtenTextOf(contents[content]));
  }
  AnthropicRequestEncoder encoder;
  std::vector<std::size_t> mismatches(4);
  {
    std::vector<std::jthread> threads;
    for (std::size_t thread = 0; thread < mismatches.size(); ++thread) {
      threads.emplace_back([&, thread] {
        for (std::size_t round = 0; round < 200; ++round) {
          const auto which = (round + thread) % lists.size();
          if (encoder.writtenTools(lists[which])->text != expected[which]) ++mismatches[thread];
        }
      });
    }
  }
  for (const auto wrong : mismatches) EXPECT_EQ(wrong, 0U);
}

}  // namespace
}  // namespace brivel::agent::test
