#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/ai/stream_fn.hpp"
#include "agent/loop/agent_tool.hpp"
#include "agent/resources/agent_harness_resources.hpp"
#include "agent/resources/system_prompt_provider.hpp"

namespace brivel::agent {

class AuthStorageProtocol;
class ExecutionEnv;
class ResourceLoader;
struct AgentHarnessContext;
class SessionLibrary;
class StreamRegistry;

/// The shared services the app hands to the code that drives agent sessions: the stream
/// registry every model request goes through, the factory of the built-in tools, the execution
/// environment, the credential store, the session library, the global configuration directory
/// and the working directory the bundle serves (empty for the app-wide bundle).
///
/// Immutable once made, so copies may travel to any thread. The services are held by
/// std::shared_ptr: every copy of a bundle reaches the same registry (and so the same set of
/// providers, also those registered after the bundle was made), the same environment and the
/// same stores. The bundle calls none of the credential store's or session library's
/// operations; it only hands them on.
class RuntimeBindings {
 public:
  /// Makes the list of tools offered to the model; callable from any thread.
  using ToolFactory = std::function<std::vector<std::shared_ptr<const AgentTool>>()>;
  /// Resolves the resources of a turn; callable from any thread, never throws.
  using ResourcesProvider = std::function<AgentHarnessResources(const AgentHarnessContext&)>;

  /// Every argument is required: the services and the tool factory must not be null.
  RuntimeBindings(std::shared_ptr<StreamRegistry> registry, ToolFactory makeTools,
                  std::shared_ptr<ExecutionEnv> env,
                  std::shared_ptr<AuthStorageProtocol> authStorage,
                  std::shared_ptr<SessionLibrary> sessionLibrary, std::filesystem::path agentDir,
                  std::string cwd);

  [[nodiscard]] const std::shared_ptr<StreamRegistry>& registry() const noexcept {
    return registry_;
  }
  [[nodiscard]] const ToolFactory& makeTools() const noexcept { return makeTools_; }
  [[nodiscard]] const std::shared_ptr<ExecutionEnv>& env() const noexcept { return env_; }
  [[nodiscard]] const std::shared_ptr<AuthStorageProtocol>& authStorage() const noexcept {
    return authStorage_;
  }
  [[nodiscard]] const std::shared_ptr<SessionLibrary>& sessionLibrary() const noexcept {
    return sessionLibrary_;
  }
  /// The global configuration directory, source of global skills and prompt templates.
  [[nodiscard]] const std::filesystem::path& agentDir() const noexcept { return agentDir_; }
  /// The workspace path the bundle serves; may be empty.
  [[nodiscard]] const std::string& cwd() const noexcept { return cwd_; }

  /// A stream function over the registry: each call hands its three arguments unchanged to
  /// StreamRegistry::stream and gives back that stream; what the registry throws (no provider
  /// for the model's api) passes through. It keeps the registry alive; callable from any
  /// thread.
  [[nodiscard]] StreamFn streamFn() const;

  /// The skills and prompt templates of the bundle's cwd and agentDir; no context files; the
  /// skills' diagnostics, then the templates'. They are read again only when a file or folder
  /// they are looked for in, or the ".git" entries the work tree's top rests on, has changed
  /// (TurnResourceResolver), so an edited file is seen by the next turn. The harness context
  /// is not read.
  [[nodiscard]] ResourcesProvider makeResourcesProvider() const;

  /// Builds each turn's system prompt from the loader's current snapshot (never reloaded):
  /// its base prompt, context files and appended texts, with the turn's tools and skills.
  [[nodiscard]] static SystemPromptProvider makeSystemPromptProvider(
      std::shared_ptr<const ResourceLoader> resourceLoader);

 private:
  std::shared_ptr<StreamRegistry> registry_;
  ToolFactory makeTools_;
  std::shared_ptr<ExecutionEnv> env_;
  std::shared_ptr<AuthStorageProtocol> authStorage_;
  std::shared_ptr<SessionLibrary> sessionLibrary_;
  std::filesystem::path agentDir_;
  std::string cwd_;
};

}  // namespace brivel::agent
