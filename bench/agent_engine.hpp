#pragma once

// The engine the agent_steps benchmark drives, shared by it and by the program whose start it
// times (agent_start): the full stack a session of the app runs, with a fixed key.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/session/session_library.hpp"
#include "agent/session/session_metadata.hpp"
#include "platform/uuid.hpp"

namespace brivel::bench {

constexpr int kDefaultSteps = 30;
constexpr int kDefaultStarts = 10;

class FixedKeyAuth final : public agent::AuthStorageProtocol {
 public:
  explicit FixedKeyAuth(std::string key) : key_(std::move(key)) {}
  std::optional<std::string> getApiKey(const std::string&) override { return key_; }
  void setRuntimeApiKey(std::string key, const std::string&) override { key_ = std::move(key); }

 private:
  std::string key_;
};

// A fresh directory for the session and the commands, removed at the end.
class TemporaryDirectory {
 public:
  TemporaryDirectory()
      : path_(std::filesystem::temp_directory_path() /
              ("brivel-agent-steps-" + platform::newUuidV4())) {
    std::filesystem::create_directories(path_);
  }
  ~TemporaryDirectory() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The benchmark's options; the measured start uses the defaults.
struct Arguments {
  int steps = kDefaultSteps;
  int entries = 0;
  int starts = kDefaultStarts;
  std::optional<std::string> url;
  std::string model = "claude-bench";
  bool hasEventLog = true;
  bool hasSessionFiles = true;
};

// How long each call of the bash tool took, from the engine's call of the tool to its return:
// the command's own time and what starting and reading it cost. Filled by the engine's run
// thread, read once the conversation has ended.
class ToolCallTimes {
 public:
  void add(double milliseconds) {
    std::scoped_lock lock(mutex_);
    values_.push_back(milliseconds);
  }
  [[nodiscard]] std::vector<double> values() const {
    std::scoped_lock lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<double> values_;
};

// The engine and one client of its events, which reads every item as a window would.
struct Engine {
  std::shared_ptr<agent::SessionLibrary> library;
  std::shared_ptr<ToolCallTimes> bashCallTimes = std::make_shared<ToolCallTimes>();
  std::shared_ptr<agent::AgentHarness> harness;
  std::jthread subscriber;

  Engine() = default;
  Engine(Engine&&) = default;
  Engine& operator=(Engine&&) = default;
  ~Engine() { stop(); }

  // The extensions stop their tasks before the harness goes; its end ends the event stream.
  void stop() {
    if (!harness) return;
    harness->deactivateExtensions();
    harness.reset();
    if (subscriber.joinable()) subscriber.join();
  }
};

// The session the engine opens: new, or with --entries the stored one of that many entries,
// written before the clock starts and closed again.
struct StoredSession {
  std::shared_ptr<agent::SessionLibrary> library;
  std::optional<agent::SessionMetadata> metadata;
};

// Writes the stored session of `arguments.entries` entries (none: the engine creates a new
// one) before any clock starts, and closes it again.
StoredSession storeSession(const std::filesystem::path& directory, const Arguments& arguments);

// The one session storeSession left in `directory`, found as an app finds it: by listing.
StoredSession findStoredSession(const std::filesystem::path& directory);

// The engine over `stored`, talking to the Messages server at `baseUrl`.
Engine startEngine(const std::filesystem::path& directory, const std::string& baseUrl,
                   const Arguments& arguments, const std::string& apiKey, StoredSession stored);

}  // namespace brivel::bench
