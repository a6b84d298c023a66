// What a compaction costs before the model is asked: preparing a long branch (the context
// estimate over the whole branch, the cut-point search and the message lists), and the token
// estimate itself over mixed-script text.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "agent/compaction/prepare_compaction.hpp"
#include "agent/compaction/token_estimation.hpp"

namespace compaction_bench {

using brivel::agent::AgentMessage;
using brivel::agent::AgentToolCallBlock;
using brivel::agent::AssistantContentBlock;
using brivel::agent::AssistantMessage;
using brivel::agent::ContentBlock;
using brivel::agent::JSONValue;
using brivel::agent::MessageEntry;
using brivel::agent::SessionEntry;
using brivel::agent::ToolResultMessage;
using brivel::agent::UserMessage;

// English, accented Latin, Cyrillic, CJK and an emoji, with line breaks.
const std::string kMixedParagraph =
    "The build failed in src/main.cpp:42 because the header was missing.\n"
    "Café déjà vu — naïve façade.\nПривет, мир! Это тест.\n日本語のテキストと中文文本。\n"
    "Done 👍🏽 and the flags 🇺🇸🇬🇧 too.\n";

// Builds one straight branch: entries repeat in the order user, assistant with a tool call, tool
// result, and each names the one before it as its parent. Index 4, for instance, gives 4 % 3 = 1,
// so it becomes the assistant entry "e4" with parent "e3", holding call "c4" on src/file4.cpp.
std::vector<SessionEntry> makeBranch(int64_t entryCount) {
  std::vector<SessionEntry> entries;
  entries.reserve(static_cast<std::size_t>(entryCount));
  for (int64_t index = 0; index < entryCount; ++index) {
    AgentMessage message;
    switch (index % 3) {
      case 0:
        message = AgentMessage::user(
            UserMessage::fromText("Please look at file " + std::to_string(index)));
        break;
      case 1: {
        AssistantMessage assistant;
        // Call ids are unique within the branch, but paths repeat every 50 indexes: entries 1 and
        // 151 both read src/file1.cpp.
        assistant.content = {
            AssistantContentBlock::text(kMixedParagraph, std::nullopt),
            AssistantContentBlock::toolCall(AgentToolCallBlock{
                "c" + std::to_string(index), "read",
                JSONValue::object({{"path", "src/file" + std::to_string(index % 50) + ".cpp"}}),
                std::nullopt})};
        message = AgentMessage::assistant(std::move(assistant));
        break;
      }
      default: {
        ToolResultMessage result;
        result.content = {ContentBlock::text(kMixedParagraph + kMixedParagraph)};
        message = AgentMessage::toolResult(std::move(result));
      }
    }
    std::optional<std::string> parent;
    // The first entry keeps an empty parent, which makes it the root of the chain.
    if (index > 0) parent = "e" + std::to_string(index - 1);
    entries.push_back(SessionEntry::message(
        MessageEntry{"e" + std::to_string(index), parent, 1000, std::move(message)}));
  }
  return entries;
}

void BM_PrepareCompaction(benchmark::State& state) {
  const auto entries = makeBranch(state.range(0));
  const brivel::agent::CompactionSettings settings;
  // One untimed run comes first: with nothing to summarize, the loop would not measure the work on
  // a long branch, so the benchmark is skipped instead.
  const auto check = brivel::agent::prepareCompaction(entries, settings);
  if (!check || check->messagesToSummarize.empty()) {
    state.SkipWithError("nothing prepared");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(brivel::agent::prepareCompaction(entries, settings));
  }
}
// 20,000 entries come to 6,667 user, 6,667 assistant and 6,666 tool result messages.
BENCHMARK(BM_PrepareCompaction)->Arg(20'000)->Unit(benchmark::kMillisecond);

void BM_EstimateTokensMixedScript(benchmark::State& state) {
  // The text grows by whole paragraphs, so no UTF-8 sequence is cut and it ends at or just above
  // 1,000,000 bytes.
  std::string text;
  while (text.size() < 1'000'000) text += kMixedParagraph;
  const auto message = AgentMessage::user(UserMessage::fromText(text));
  if (brivel::agent::estimateTokens(message) <= 0) {
    state.SkipWithError("no estimate");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(brivel::agent::estimateTokens(message));
  // Throughput is in UTF-8 bytes, not characters: a Cyrillic letter counts as two and a CJK
  // character as three.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EstimateTokensMixedScript);

}  // namespace compaction_bench
