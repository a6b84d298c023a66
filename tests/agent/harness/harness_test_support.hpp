#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/env/posix_execution_env.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/before_agent_start_hook_event.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/loop/agent_loop_test_support.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/message_entry.hpp"
#include "agent/session/session_manager.hpp"
#include "platform/cancellation_error.hpp"
#include "platform/cancellation_signal.hpp"

// A harness over a real session and event log in a scratch directory, driven by a scripted
// stream, and a recorder of the events a client receives.
namespace brivel::agent::harness_testing {

inline Model scriptedModel() {
  Model model;
  model.id = "test-model";
  model.provider = "test-provider";
  model.api = "test-api";
  return model;
}

inline AgentCommand promptCommand(const std::string& text) {
  return AgentCommand::prompt({AgentContent::text(text)});
}

// Holds every user turn at its start until released, so a test can act while one is running.
class TurnGate {
 public:
  void install(AgentHarness& harness) {
    harness.on<BeforeAgentStartHookEvent>(
        [this](const BeforeAgentStartHookEvent&, const AgentHarnessContext&) {
          std::unique_lock lock(mutex_);
          ++arrived_;
          changed_.notify_all();
          changed_.wait(lock, [&] { return released_; });
          return std::optional<BeforeAgentStartHookEvent::Result>{};
        });
  }
  void waitForArrival() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ > 0; });
  }
  void release() {
    {
      std::scoped_lock lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool released_ = false;
};

/// Collects a live event stream on a thread of its own.
class EventRecorder {
 public:
  explicit EventRecorder(StartedEventStream stream) : history_(std::move(stream.history)) {
    reader_ = std::jthread([this, live = std::move(stream.live)]() mutable {
      try {
        while (auto item = live.receive(*stop_)) {
          {
            std::scoped_lock lock(mutex_);
            items_.push_back(std::move(*item));
          }
          changed_.notify_all();
        }
      } catch (const platform::CancellationError&) {
        return;  // The recorder is going away.
      }
    });
  }
  ~EventRecorder() {
    stop_->cancel();
    reader_.join();
  }
  EventRecorder(const EventRecorder&) = delete;
  EventRecorder& operator=(const EventRecorder&) = delete;

  [[nodiscard]] std::vector<AgentEventStreamItem> items() const {
    std::scoped_lock lock(mutex_);
    return items_;
  }
  [[nodiscard]] std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& item : items()) result.emplace_back(toString(item.event().which()));
    return result;
  }
  /// Blocks until `count` items of case `which` have arrived.
  void waitFor(AgentEvent::Case which, std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      std::size_t seen = 0;
      for (const auto& item : items_) seen += item.event().which() == which ? 1 : 0;
      return seen >= count;
    });
  }
  /// Blocks until every event `harness` published before the call has arrived: a marker
  /// published behind them arrives after them.
  void catchUp(AgentHarness& harness) {
    harness.publishPublicEvent(AgentEvent::resourceDiagnosticsUpdated({{}}));
    waitFor(AgentEvent::Case::resourceDiagnosticsUpdated, ++markers_);
  }
  /// Forgets what arrived so far.
  void clear() {
    std::scoped_lock lock(mutex_);
    items_.clear();
  }
  [[nodiscard]] const std::vector<AgentEventEntry>& history() const { return history_; }

 private:
  std::vector<AgentEventEntry> history_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AgentEventStreamItem> items_;
  std::size_t markers_ = 0;
  std::shared_ptr<platform::CancellationSignal> stop_ = std::make_shared<platform::CancellationSignal>();
  std::jthread reader_;
};

/// A session, its event log and a harness over them, with a scripted model.
struct HarnessFixture {
  history_testing::ScratchDirectory scratch;
  std::shared_ptr<FileSessionLibrary> library =
      std::make_shared<FileSessionLibrary>(scratch.path() / "sessions");
  testing::ScriptedStream stream;
  ManagedSession managed = library->create(SessionCreateOptions{"/w", {}, {}, {}});
  std::shared_ptr<JSONLAgentEventLog> log;
  std::function<void(AgentHarnessOptions&)> configure;
  std::shared_ptr<AgentHarness> harness;

  [[nodiscard]] std::filesystem::path sessionDir() const { return *managed.metadata.filePath; }

  AgentHarnessOptions options() {
    AgentHarnessOptions options;
    options.model = scriptedModel();
    options.session = managed.manager;
    options.env = std::make_shared<PosixExecutionEnv>(scratch.path().string());
    options.streamFn = stream.fn();
    options.eventLog = log;
    options.sessionLibrary = library;
    if (configure) configure(options);
    return options;
  }

  std::shared_ptr<AgentHarness>& open() {
    AgentSessionMetadata session;
    session.id = AgentSessionID(managed.metadata.id);
    session.cwd = "/w";
    log = std::make_shared<JSONLAgentEventLog>(sessionDir() / "events", session);
    harness = AgentHarness::create(options());
    return harness;
  }

  /// Drops the harness and everything it held, as a window closing the session does, so another
  /// opener (or process) can take the session's stores.
  void close() {
    harness.reset();
    log.reset();
    managed.manager.reset();
  }

  /// Drops the harness and everything it held, then opens the stored session afresh.
  std::shared_ptr<AgentHarness>& reopen() {
    harness.reset();
    log.reset();
    managed.manager = library->open(managed.metadata);
    return open();
  }

  [[nodiscard]] std::vector<AgentEventEntry> loggedBranch() {
    return harness->loadLatestDurables(std::nullopt, 1000);
  }
};

inline std::vector<std::string> names(const std::vector<AgentEventEntry>& entries) {
  std::vector<std::string> result;
  for (const auto& entry : entries) result.emplace_back(toString(entry.event.which()));
  return result;
}

/// The text of a prompt's first text block.
inline std::string firstText(const std::vector<ContentBlock>& content) {
  for (const auto& block : content) {
    if (const auto* text = block.getIf<ContentBlock::Text>()) return text->text;
  }
  return {};
}

/// What the model is sent, one line a message.
inline std::vector<std::string> modelContext(AgentHarness& harness) {
  std::vector<std::string> lines;
  for (const auto& message : harness.session()->buildContext().messages) {
    if (const auto* user = message.getIf<UserMessage>()) {
      lines.push_back("user: " + firstText(user->content));
    } else if (const auto* reply = message.getIf<AssistantMessage>()) {
      std::string text;
      for (const auto& block : reply->content) {
        if (const auto* part = block.getIf<AssistantContentBlock::Text>()) text += part->text;
      }
      lines.push_back("assistant: " + text);
    }
  }
  return lines;
}

/// What the transcript shows as said: prompts, and replies whose call completed.
inline std::vector<std::string> transcriptOf(const std::vector<AgentEventEntry>& branch) {
  std::vector<std::string> lines;
  std::string reply;
  for (const auto& entry : branch) {
    if (const auto* prompted = entry.event.getIf<Prompted>()) {
      const auto* text = prompted->content.empty() ? nullptr : prompted->content[0].textIf();
      lines.push_back("user: " + (text ? *text : std::string()));
    } else if (const auto* content = entry.event.getIf<ContentCompleted>()) {
      if (const auto* text = content->content.textIf()) reply += *text;
    } else if (entry.event.getIf<LLMCallCompleted>()) {
      lines.push_back("assistant: " + std::exchange(reply, std::string()));
    }
  }
  return lines;
}

}  // namespace brivel::agent::harness_testing
