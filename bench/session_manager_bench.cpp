// What a session's manager itself costs to open a long session and take its first turn, and
// to let it go, apart from its store: the store here hands out outlines built beforehand and
// entries held in memory, so the figures are the manager's tree, its walks and its reads of
// the few entries a turn needs. The history is the shape of a long session of the app: tens of
// thousands of entries the model never sees, a few labels, and a short conversation at the tip.
// Beside the time, `heap_kb` is what the open manager keeps on the heap.

#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/content_block.hpp"
#include "agent/messages/user_message.hpp"
#include "agent/session/agent_history_manifest.hpp"
#include "agent/session/agent_history_segment_descriptor.hpp"
#include "agent/session/agent_history_store.hpp"
#include "agent/session/in_memory_agent_history_store.hpp"
#include "agent/session/session_entry.hpp"
#include "agent/session/session_manager.hpp"
#include "agent/session/session_metadata.hpp"

namespace session_manager_bench {

using namespace brivel::agent;

constexpr int kConversation = 8;
constexpr int kLabelEvery = 5'000;

SessionMetadata benchMetadata() {
  SessionMetadata metadata;
  metadata.id = "9a7b6c5d-4e3f-4a1b-8c2d-3e4f5a6b7c8d";
  metadata.cwd = "/home/user/project";
  return metadata;
}

/// An in-memory store whose outlines are built once, as a store that keeps them apart from the
/// entries' bodies gives them without reading an entry.
class OutlinedStore final : public AgentHistoryStore {
 public:
  explicit OutlinedStore(const std::vector<SessionEntry>& entries)
      : inner_("/bench", benchMetadata(), entries) {
    outlines_.reserve(entries.size());
    for (const auto& entry : entries) {
      outlines_.push_back(Outline{entry.id(), entry.parentId(), std::string(entry.wireType())});
    }
  }

  [[nodiscard]] const std::filesystem::path& root() const noexcept override {
    return inner_.root();
  }
  void append(const SessionEntry& entry) override { inner_.append(entry); }
  [[nodiscard]] std::optional<SessionEntry> loadEntry(const std::string& id) override {
    return inner_.loadEntry(id);
  }
  [[nodiscard]] std::vector<SessionEntry> loadEntries() override { return inner_.loadEntries(); }
  void visitOutlines(const OutlineVisitor& visit) override {
    for (const auto& outline : outlines_) {
      visit(outline.id,
            outline.parentId ? std::optional<std::string_view>(*outline.parentId) : std::nullopt,
            outline.kind);
    }
  }
  [[nodiscard]] std::vector<SessionEntry> loadCurrentBranch() override {
    return inner_.loadCurrentBranch();
  }
  [[nodiscard]] std::vector<SessionEntry> loadBranch(const std::string& leaf) override {
    return inner_.loadBranch(leaf);
  }
  [[nodiscard]] std::optional<std::string> currentLeaf() override { return inner_.currentLeaf(); }
  void setCurrentLeaf(const std::optional<std::string>& id) override { inner_.setCurrentLeaf(id); }
  // Counts the entries in a segment, as a segmented store's manifest does: the manager makes
  // room for them by it.
  [[nodiscard]] AgentHistoryManifest loadManifest() override {
    auto manifest = inner_.loadManifest();
    if (manifest.segments.empty()) {
      AgentHistorySegmentDescriptor segment;
      segment.entryCount = static_cast<int64_t>(outlines_.size());
      manifest.segments.push_back(std::move(segment));
    }
    return manifest;
  }

 private:
  struct Outline {
    std::string id;
    std::optional<std::string> parentId;
    std::string kind;
  };

  InMemoryAgentHistoryStore inner_;
  std::vector<Outline> outlines_;
};

/// `count` entries in one chain: filler the model never sees with a label now and then, and a
/// short conversation at the end.
std::vector<SessionEntry> longSession(int count) {
  std::vector<SessionEntry> entries;
  std::optional<std::string> parent;
  for (int number = 0; number < count; ++number) {
    auto id = fmt::format("{:08x}", static_cast<unsigned>(number) * 2'654'435'761U);
    if (number >= count - kConversation) {
      entries.push_back(SessionEntry::message(MessageEntry{
          id, parent, 0, AgentMessage::user(UserMessage{{ContentBlock::text("hello")}})}));
    } else if (number % kLabelEvery == kLabelEvery - 1) {
      entries.push_back(SessionEntry::label(LabelEntry{id, parent, 0, *parent, "mark"}));
    } else {
      entries.push_back(SessionEntry::custom(CustomEntry{id, parent, 0, "bench-filler", {}}));
    }
    parent = std::move(id);
  }
  return entries;
}

std::size_t heapBytes() { return mallinfo2().uordblks; }

// The open path of a harness: the manager, the context and the messages after the last one the
// event log knows; then the manager let go.
void BM_OpenTurnAndClose(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const auto entries = longSession(count);
  const auto known = entries[static_cast<std::size_t>(count - kConversation / 2)].id();
  double heapKilobytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_shared<OutlinedStore>(entries);
    const auto heapBefore = heapBytes();
    state.ResumeTiming();
    auto manager = std::make_unique<SessionManager>(store, benchMetadata());
    const auto context = manager->buildContext();
    const auto after =
        manager->getBranchMessagesAfter([&known](const std::string& id) { return id == known; });
    if (context.messages.size() != kConversation || after.size() != kConversation / 2 - 1) {
      std::abort();
    }
    state.PauseTiming();
    heapKilobytes = static_cast<double>(heapBytes() - heapBefore) / 1024.0;
    state.ResumeTiming();
    manager.reset();
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.counters["heap_kb"] = heapKilobytes;
}
BENCHMARK(BM_OpenTurnAndClose)->Arg(1'000)->Arg(50'000)->Unit(benchmark::kMillisecond);

}  // namespace session_manager_bench
