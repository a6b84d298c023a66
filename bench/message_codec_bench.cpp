// Throughput of the stored JSON forms: a session's messages and the event log's durable
// events, decoded from and encoded to JSON lines as the stores do it. The AnthropicRequest
// cases time one model request of a tool loop after the given number of steps: building the
// request from the conversation, then writing its body whole or with the provider's encoder
// that has already written the request of the step before.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "agent/provider/anthropic/anthropic_request_builder.hpp"
#include "agent/provider/anthropic/anthropic_request_encoder.hpp"
#include "agent/ai/context.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/io/events/agent_event.hpp"
#include "agent/io/events/content_completed.hpp"
#include "agent/messages/agent_message.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace message_codec_bench {

// Prose-like text of about `bytes` bytes, with the quotes, newlines and non-ASCII letters
// that JSON escaping and UTF-8 handling meet in real replies.
std::string prose(std::size_t bytes, std::mt19937& random) {
  // The list mixes plain words with ones that cost extra work: quotes, newlines and tabs need JSON
  // escapes, and each accented letter takes two bytes in UTF-8.
  static constexpr std::string_view kWords[] = {
      "the",   "function", "returns", "\"value\"", "naïve", "file\n", "error:", "{",
      "}",     "tool",     "call",    "résumé",   "path",  "tab\t",  "x",      "because"};
  std::string text;
  // The loop stops at the first word that reaches `bytes`, so the text runs over by at most one
  // word and its space. The longest entries are 8 bytes, which keeps the overrun under the 16
  // spare bytes and avoids a reallocation.
  text.reserve(bytes + 16);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  while (text.size() < bytes) {
    text += kWords[pick(random)];
    text += ' ';
  }
  return text;
}

// Builds a reply of reasoning, text and one tool call, in that order. The text draws 1,000 to
// 20,000 bytes, the reasoning a quarter of a fresh draw and each edit argument an eighth. The tool
// call must stay the last block, because toolLoopContext reaches it through `content.back()` to
// give it a new id.
AgentMessage assistantMessage(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> size(1'000, 20'000);
  AssistantMessage message;
  message.api = "anthropic-messages";
  message.provider = "anthropic";
  message.model = "claude-sonnet-4-5";
  message.content.push_back(AssistantContentBlock::reasoning(prose(size(random) / 4, random),
                                                             "c2lnbmF0dXJl", false));
  message.content.push_back(AssistantContentBlock::text(prose(size(random), random), std::nullopt));
  message.content.push_back(AssistantContentBlock::toolCall(AgentToolCallBlock{
      .id = "toolu_01",
      .name = "edit",
      .arguments = JSONValue::object({{"path", "src/main.cpp"},
                                      {"oldText", prose(size(random) / 8, random)},
                                      {"newText", prose(size(random) / 8, random)}}),
      .thoughtSignature = std::nullopt}));
  message.usage.input = 12'345;
  message.usage.output = 678;
  message.stopReason = StopReason::toolUse;
  return AgentMessage::assistant(std::move(message));
}

// The call id matches the one assistantMessage writes, so the pair belongs together as built;
// toolLoopContext replaces both with an id per step.
AgentMessage toolResult(std::mt19937& random) {
  ToolResultMessage message;
  message.toolCallId = "toolu_01";
  message.toolName = "bash";
  message.content.push_back(ContentBlock::text(prose(4'000, random)));
  return AgentMessage::toolResult(std::move(message));
}

std::vector<AgentMessage> realisticMessages() {
  // The fixed seed makes every call return the same messages, so the decoding and encoding
  // benchmarks work on the same data and runs of one build can be compared.
  std::mt19937 random(7);
  std::vector<AgentMessage> messages;
  // One generator runs through all the turns, so texts and sizes differ from turn to turn. The
  // result holds 300 messages, three for each turn.
  for (int turn = 0; turn < 100; ++turn) {
    messages.push_back(AgentMessage::user(UserMessage::fromText(prose(300, random))));
    messages.push_back(assistantMessage(random));
    messages.push_back(toolResult(random));
  }
  return messages;
}

// Only the text blocks of assistant messages become events. Each reply from assistantMessage has
// one such block, so the 300 messages of realisticMessages give 100 events.
std::vector<AgentEvent> realisticEvents(const std::vector<AgentMessage>& messages) {
  std::vector<AgentEvent> events;
  for (const auto& message : messages) {
    const auto* assistant = message.getIf<AssistantMessage>();
    if (assistant == nullptr) continue;
    for (const auto& block : assistant->content) {
      const auto* text = block.getIf<AssistantContentBlock::Text>();
      if (text == nullptr) continue;
      events.push_back(AgentEvent::contentCompleted(ContentCompleted{
          .turnId = TurnID("6F1C2E4A-0B7D-4C55-9E21-3A8B5D7C9E10"),
          .blockId = ContentBlockID("block-1"),
          .llmCallId = LLMCallID("call-1"),
          .content = AgentContent::text(text->text)}));
    }
  }
  return events;
}

template <class T>
std::vector<std::string> jsonLines(const std::vector<T>& values) {
  std::vector<std::string> lines;
  for (const auto& value : values) lines.push_back(platform::dumpJson(platform::encode(value)));
  return lines;
}

int64_t totalBytes(const std::vector<std::string>& lines) {
  int64_t bytes = 0;
  for (const auto& line : lines) bytes += static_cast<int64_t>(line.size());
  return bytes;
}

// Times parsing and decoding together, one line at a time. `values` must not be empty, since the
// check before the loop reads the first line.
template <class T>
void decodeLines(benchmark::State& state, const std::vector<T>& values) {
  const auto lines = jsonLines(values);
  const auto decoded = platform::decode<T>(platform::parseJson(lines.front()));
  // Comparing the JSON text, not the values, means T needs no equality operator. The check covers
  // the first line and stays outside the timed loop.
  if (platform::dumpJson(platform::encode(decoded)) != lines.front()) {
    state.SkipWithError("a decoded value does not write back as it was read");
    return;
  }
  for (auto _ : state) {
    for (const auto& line : lines) {
      benchmark::DoNotOptimize(platform::decode<T>(platform::parseJson(line)));
    }
  }
  // One iteration decodes every line once, so the bytes handled are the iterations times the size
  // of the whole set.
  state.SetBytesProcessed(state.iterations() * totalBytes(lines));
}

template <class T>
void encodeLines(benchmark::State& state, const std::vector<T>& values) {
  // The lines are written once before timing just to learn their size, which makes the reported
  // throughput bytes of JSON produced.
  const auto bytes = totalBytes(jsonLines(values));
  for (auto _ : state) {
    for (const auto& value : values) {
      benchmark::DoNotOptimize(platform::dumpJson(platform::encode(value)));
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The messages are built before decodeLines is entered, so their cost is not timed, and the
// temporary vector lives until the call returns.
void DecodeMessages(benchmark::State& state) { decodeLines(state, realisticMessages()); }
void EncodeMessages(benchmark::State& state) { encodeLines(state, realisticMessages()); }
void DecodeEvents(benchmark::State& state) {
  decodeLines(state, realisticEvents(realisticMessages()));
}
void EncodeEvents(benchmark::State& state) {
  encodeLines(state, realisticEvents(realisticMessages()));
}

// The context of a tool loop after `steps` steps, each an assistant reply with a tool call
// and the call's result.
Context toolLoopContext(int64_t steps) {
  // Each call starts from the same seed and draws in step order, so a shorter loop is an exact
  // prefix of a longer one: 9 steps give 19 messages, equal to the first 19 of the 21 that 10
  // steps give. AnthropicRequestWriteKept depends on this, so no draw may depend on `steps`.
  std::mt19937 random(11);
  Context context;
  context.systemPrompt = prose(8'000, random);
  context.messages.push_back(LLMMessage::user(UserMessage::fromText(prose(300, random))));
  for (int64_t step = 0; step < steps; ++step) {
    // The reply is copied out of the temporary message, which is gone after this statement.
    auto reply = *assistantMessage(random).getIf<AssistantMessage>();
    const auto id = "toolu_" + std::to_string(step);
    // Call and result get the same id, different at each step. `std::get` throws if the last block
    // is not a tool call.
    std::get<AgentToolCallBlock>(reply.content.back().storage()).id = id;
    context.messages.push_back(LLMMessage::assistant(std::move(reply)));
    auto result = *toolResult(random).getIf<ToolResultMessage>();
    result.toolCallId = id;
    context.messages.push_back(LLMMessage::toolResult(std::move(result)));
  }
  return context;
}

// The id, API and provider are the same as those assistantMessage writes into its replies.
Model benchModel() {
  Model model;
  model.id = "claude-sonnet-4-5";
  model.api = "anthropic-messages";
  model.provider = "anthropic";
  model.reasoning = true;
  return model;
}

StreamOptions benchOptions() {
  StreamOptions options;
  options.reasoning = ReasoningLevel::medium;
  return options;
}

// The context is built once outside the loop, while the small model and options objects are made
// anew in each timed iteration.
void AnthropicRequestBuild(benchmark::State& state) {
  const auto context = toolLoopContext(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(buildAnthropicMessagesRequest(benchModel(), context, benchOptions()));
  }
}

void AnthropicRequestWriteWhole(benchmark::State& state) {
  const auto request =
      buildAnthropicMessagesRequest(benchModel(), toolLoopContext(state.range(0)), benchOptions());
  for (auto _ : state) benchmark::DoNotOptimize(platform::dumpJson(platform::encode(request)));
}

void AnthropicRequestWriteKept(benchmark::State& state) {
  // The request of the step before, so the argument must be at least 1. With 10 it holds 9 steps,
  // and `request` adds one reply and one result.
  const auto before = buildAnthropicMessagesRequest(
      benchModel(), toolLoopContext(state.range(0) - 1), benchOptions());
  const auto request =
      buildAnthropicMessagesRequest(benchModel(), toolLoopContext(state.range(0)), benchOptions());
  // A fresh encoder must give the same bytes as encoding the whole document, or the two write
  // benchmarks would not be comparing the same output.
  if (AnthropicRequestEncoder().encode(request) != platform::dumpJson(platform::encode(request))) {
    state.SkipWithError("the encoder's body differs from the whole document");
    return;
  }
  for (auto _ : state) {
    // Each iteration needs a new encoder primed with `before`; one kept across iterations would
    // already have written `request`. Priming is left out of the time, but the encoder's
    // destruction at the end of the body is counted.
    state.PauseTiming();
    AnthropicRequestEncoder encoder;
    benchmark::DoNotOptimize(encoder.encode(before));
    state.ResumeTiming();
    benchmark::DoNotOptimize(encoder.encode(request));
  }
}

BENCHMARK(AnthropicRequestBuild)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(AnthropicRequestWriteWhole)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(AnthropicRequestWriteKept)->Arg(10)->Arg(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeMessages)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeEvents)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeEvents)->Unit(benchmark::kMillisecond);

}  // namespace message_codec_bench
}  // namespace brivel::agent
