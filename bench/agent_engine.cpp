/*
 * Builds the engine that both benchmark programs drive and prepares the session it opens.
 * storeSession or findStoredSession yields a library, with metadata only when a stored session
 * exists; startEngine takes that pair, opens or creates the session, and wires provider, tools,
 * resources, prompt and event log into one harness. The bash tool is wrapped on the way in, so its
 * call times collect in an object the returned Engine shares. A thread drains the harness's events
 * until their stream ends.
 */
#include "agent_engine.hpp"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "agent/ai/stream_registry.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/resources/system_prompt.hpp"
#include "agent/resources/turn_resource_resolver.hpp"
#include "agent/session/file_session_library.hpp"
#include "agent/session/in_memory_session_library.hpp"
#include "agent/session/session_list_options.hpp"
#include "agent/session/session_manager.hpp"
#include "agent/tasks/task_extension.hpp"
#include "agent/tools/posix_toolset.hpp"
#include "platform/http/curl_http_client.hpp"

namespace brivel::bench {
namespace {

// A tool that times each call of the tool it stands for and otherwise is that tool.
class TimedTool final : public agent::AgentTool {
 public:
  TimedTool(std::shared_ptr<const agent::AgentTool> tool, std::shared_ptr<ToolCallTimes> times)
      : tool_(std::move(tool)), times_(std::move(times)) {}

  // Each of these passes straight through. A virtual method later added to AgentTool with a
  // default body needs a forward here too, or the wrapped tool would silently fall back to that
  // default.
  std::string name() const override { return tool_->name(); }
  std::string label() const override { return tool_->label(); }
  std::string description() const override { return tool_->description(); }
  agent::JSONValue parameters() const override { return tool_->parameters(); }
  std::optional<agent::ToolExecutionMode> executionMode() const override {
    return tool_->executionMode();
  }
  std::string promptSnippet() const override { return tool_->promptSnippet(); }
  std::vector<std::string> promptGuidelines() const override { return tool_->promptGuidelines(); }
  agent::JSONValue prepareArguments(agent::JSONValue args) const override {
    return tool_->prepareArguments(std::move(args));
  }
  agent::JSONValue validate(agent::JSONValue args) const override {
    return tool_->validate(std::move(args));
  }
  agent::AgentToolResult execute(
      const std::string& toolCallId, const agent::JSONValue& args,
      const std::shared_ptr<agent::ExecutionEnv>& env,
      const agent::AgentToolUpdateHandler& onUpdate,
      const std::shared_ptr<platform::CancellationSignal>& signal) const override {
    const auto started = std::chrono::steady_clock::now();
    auto result = tool_->execute(toolCallId, args, env, onUpdate, signal);
    // Reached only when the call returns: one that throws leaves no time behind, so there can be
    // fewer values than calls. agent_steps compares the count with its number of steps before
    // pairing them by index.
    times_->add(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
    return result;
  }

 private:
  std::shared_ptr<const agent::AgentTool> tool_;
  // Shared with Engine::bashCallTimes, so the times can still be read after Engine::stop has let
  // the harness go.
  std::shared_ptr<ToolCallTimes> times_;
};

}  // namespace

StoredSession storeSession(const std::filesystem::path& directory, const Arguments& arguments) {
  using namespace agent;
  StoredSession stored;
  if (arguments.hasSessionFiles) {
    stored.library = std::make_shared<FileSessionLibrary>(directory / "sessions");
  } else {
    stored.library = std::make_shared<InMemorySessionLibrary>();
  }
  // The library goes back without metadata, which startEngine takes as the sign to create a
  // session in it.
  if (arguments.entries == 0) return stored;
  auto managed = stored.library->create(SessionCreateOptions{directory.string(), {}, {}, {}});
  for (int entry = 0; entry < arguments.entries; ++entry) {
    (void)managed.manager->appendCustomEntry("bench-filler", std::nullopt);
  }
  if (arguments.hasEventLog) {
    AgentSessionMetadata logSession;
    logSession.id = AgentSessionID(managed.metadata.id);
    logSession.cwd = directory.string();
    // Same subdirectory and session id as the log startEngine opens for this session. With 1,000
    // entries the log gets 1,000 events as well, and it is closed at the end of this block, before
    // the engine opens its own.
    JSONLAgentEventLog log(directory / "events", logSession);
    for (int event = 0; event < arguments.entries; ++event) {
      (void)log.append(AgentEvent::reasoningChanged(ReasoningChanged{ReasoningLevel::high}),
                       std::nullopt);
    }
  }
  stored.metadata = managed.metadata;
  return stored;
}

StoredSession findStoredSession(const std::filesystem::path& directory) {
  using namespace agent;
  StoredSession stored;
  // Must name the subdirectory storeSession writes to. The caller may be another process, so only
  // a session kept in files can be found this way.
  stored.library = std::make_shared<FileSessionLibrary>(directory / "sessions");
  auto listed = stored.library->list(SessionListOptions{});
  // None and several are both refused, since a start has to open one known session.
  if (listed.sessions.size() != 1) throw std::runtime_error("no one stored session to open");
  stored.metadata = std::move(listed.sessions.front());
  return stored;
}

Engine startEngine(const std::filesystem::path& directory, const std::string& baseUrl,
                   const Arguments& arguments, const std::string& apiKey, StoredSession stored) {
  using namespace agent;
  Engine engine;
  // The client comes first, as the app makes its own when it is composed, long before a
  // session opens: libcurl's load and TLS set-up then run beside the session's open rather
  // than after it, with the request waiting for them.
  auto http = std::make_shared<platform::CurlHttpClient>(
      platform::CurlHttpClient::Initialisation::ahead);
  engine.library = std::move(stored.library);
  ManagedSession managed;
  if (stored.metadata) {
    // The metadata has to come from this same library: an in-memory session exists nowhere else.
    managed = ManagedSession{*stored.metadata, engine.library->open(*stored.metadata)};
  } else {
    managed = engine.library->create(SessionCreateOptions{directory.string(), {}, {}, {}});
  }
  AgentSessionMetadata logSession;
  logSession.id = AgentSessionID(managed.metadata.id);
  logSession.cwd = directory.string();

  auto registry = std::make_shared<StreamRegistry>();
  registry->registerProvider(
      std::make_shared<AnthropicProvider>(std::make_shared<FixedKeyAuth>(apiKey), std::move(http)));

  AgentHarnessOptions options;
  options.model.id = arguments.model;
  options.model.api = "anthropic-messages";
  options.model.provider = "anthropic";
  options.model.baseUrl = baseUrl;
  options.model.contextWindow = 200'000;
  options.model.maxTokens = 4096;
  options.session = managed.manager;
  options.env = std::make_shared<PosixExecutionEnv>(directory.string());
  options.streamFn = registry->makeStreamFn();
  for (auto& tool : PosixToolset().makeTools()) {
    // The wrapper takes a copy of the pointer before the slot is overwritten, so it holds the
    // original tool. Name and place in the list stay the same.
    if (tool->name() == "bash") tool = std::make_shared<TimedTool>(tool, engine.bashCallTimes);
    options.tools.push_back(std::move(tool));
  }
  auto resources = std::make_shared<TurnResourceResolver>(directory.string(), directory / "agent");
  options.resourcesProvider = [resources](const AgentHarnessContext&) {
    return resources->resolve();
  };
  // Captures the path by value, as the harness keeps this function after the `directory` reference
  // may be gone. The prompt is built afresh on each call from the tools and skills in the context.
  options.systemPromptProvider = [cwd = directory.string()](const SystemPromptContext& context) {
    SystemPromptConfig config;
    config.cwd = cwd;
    config.tools = context.activeTools;
    config.skills = context.resources.skills;
    return SystemPrompt::build(config);
  };
  options.extensions = {std::make_shared<TaskExtension>()};
  if (arguments.hasEventLog) {
    options.eventLog = std::make_shared<JSONLAgentEventLog>(directory / "events", logSession);
  }
  options.sessionLibrary = engine.library;
  engine.harness = AgentHarness::create(std::move(options));
  // The capture is evaluated on the calling thread, so the client is subscribed before any prompt
  // can be sent. The loop ignores the jthread's stop request and ends only with the stream, which
  // is why Engine::stop resets the harness before it joins.
  engine.subscriber = std::jthread([stream = engine.harness->eventStream(0)]() mutable {
    while (stream.live.receive()) {
    }
  });
  return engine;
}

}  // namespace brivel::bench
