#include "agent/runtime/runtime_bindings.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/ai/context.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/ai/stream_registry.hpp"
#include "agent/config/config_test_support.hpp"
#include "agent/env/default_execution_env.hpp"
#include "agent/env/posix_execution_env.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/harness/agent_harness_context.hpp"
#include "agent/resources/resource_loader.hpp"
#include "agent/session/in_memory_session_library.hpp"
#include "agent/tools/posix_toolset.hpp"

namespace brivel::agent {
namespace {

// Records what each request carried and answers with an empty stream.
class RecordingProvider final : public StreamProvider {
 public:
  explicit RecordingProvider(std::string api) : api_(std::move(api)) {}
  [[nodiscard]] std::string api() const override { return api_; }
  // Notes each request as "model id|system prompt|api key", with an absent value left empty, so an
  // empty context and empty options give "model-1||".
  AssistantMessageStream stream(const Model& model, const Context& context,
                                const StreamOptions& options) override {
    {
      // The lock covers the list only and is released before the channel is made.
      std::scoped_lock lock(mutex_);
      requests_.push_back(model.id + "|" + context.systemPrompt.value_or("") + "|" +
                          options.apiKey.value_or(""));
    }
    auto [sender, receiver] = platform::Channel<AssistantMessageEvent>::make();
    // Finishing without an event makes the receiver's first receive() come back empty, which the
    // tests use as the sign of an empty stream.
    sender.finish();
    // The move is needed: receiver is a structured binding, and those are not moved implicitly on
    // return.
    return std::move(receiver);
  }
  // Returns a copy made under the lock, so the caller can compare it while further requests
  // arrive.
  [[nodiscard]] std::vector<std::string> requests() const {
    std::scoped_lock lock(mutex_);
    return requests_;
  }

 private:
  std::string api_;
  // Mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

// Never asked anything: the bundle only hands the store on.
class UntouchedAuthStorage final : public AuthStorageProtocol {
 public:
  std::optional<std::string> getApiKey(const std::string&) override {
    // A non-fatal failure, as this function must still return a value; the test goes on but ends
    // as failed.
    ADD_FAILURE() << "the bundle must not read keys";
    return std::nullopt;
  }
  void setRuntimeApiKey(std::string, const std::string&) override {
    ADD_FAILURE() << "the bundle must not set keys";
  }
};

// The tests vary only the api, since that is what the registry goes by when it picks a provider.
Model bindingModelFor(std::string api) {
  Model model;
  model.id = "model-1";
  model.provider = "p";
  model.api = std::move(api);
  return model;
}

// The default empty cwd gives the app-wide bundle, a path gives one for a session. The bundle
// holds a factory for tools, not the tools themselves.
RuntimeBindings makeBindings(std::shared_ptr<StreamRegistry> registry, std::string cwd = {}) {
  return RuntimeBindings(
      std::move(registry), [] { return PosixToolset().makeTools(); },
      std::make_shared<DefaultExecutionEnv>(), std::make_shared<UntouchedAuthStorage>(),
      std::make_shared<InMemorySessionLibrary>(), "/home/u/.brivel", std::move(cwd));
}

TEST(RuntimeBindings, HoldsTheServicesAndHandsThemOn) {
  auto registry = std::make_shared<StreamRegistry>();
  auto env = std::make_shared<DefaultExecutionEnv>();
  auto auth = std::make_shared<UntouchedAuthStorage>();
  auto library = std::make_shared<InMemorySessionLibrary>();
  const RuntimeBindings bindings(
      registry, [] { return PosixToolset().makeTools(); }, env, auth, library, "/home/u/.brivel",
      "");
  const auto copy = bindings;

  // Comparing shared pointers checks identity: the copy must refer to the same services, not to
  // clones of them.
  EXPECT_EQ(copy.registry(), registry);
  EXPECT_EQ(copy.env(), env);
  EXPECT_EQ(copy.authStorage(), auth);
  EXPECT_EQ(copy.sessionLibrary(), library);
  EXPECT_EQ(copy.agentDir(), std::filesystem::path("/home/u/.brivel"));
  EXPECT_EQ(copy.cwd(), "");
  std::vector<std::string> names;
  // The first pair of parentheses fetches the factory, the second calls it. The order of the tools
  // counts in the comparison below.
  for (const auto& tool : copy.makeTools()()) names.push_back(tool->name());
  EXPECT_EQ(names, (std::vector<std::string>{"bash", "read", "write", "edit"}));
}

TEST(RuntimeBindings, StreamFunctionsShareTheRegistryAndSeeLaterProviders) {
  auto registry = std::make_shared<StreamRegistry>();
  const auto appWide = makeBindings(registry);
  const auto session = makeBindings(registry, "/w");
  // Both functions are made before any provider is registered, so the calls below succeed only if
  // the lookup happens at call time.
  const auto appStream = appWide.streamFn();
  const auto sessionStream = session.streamFn();

  auto provider = std::make_shared<RecordingProvider>("anthropic-messages");
  registry->registerProvider(provider);
  Context context;
  context.systemPrompt = "be brief";
  StreamOptions options;
  options.apiKey = "k-1";
  auto first = appStream(bindingModelFor("anthropic-messages"), context, options);
  auto second = sessionStream(bindingModelFor("anthropic-messages"), Context{}, StreamOptions{});
  EXPECT_FALSE(first.receive().has_value());
  EXPECT_FALSE(second.receive().has_value());
  // Both bundles reached the one provider, in call order, and the second call carries nothing over
  // from the first one's context or options.
  EXPECT_EQ(provider->requests(), (std::vector<std::string>{"model-1|be brief|k-1", "model-1||"}));
}

TEST(RuntimeBindings, StreamFunctionThrowsTheRegistryErrorWhenNoProviderServesTheApi) {
  auto registry = std::make_shared<StreamRegistry>();
  // Registered as b, then a, while the expected message lists "a, b": the names are sorted, not
  // given in registration order.
  registry->registerProvider(std::make_shared<RecordingProvider>("b"));
  registry->registerProvider(std::make_shared<RecordingProvider>("a"));
  // The function keeps the registry alive after the bundle is gone.
  const auto stream = makeBindings(std::move(registry)).streamFn();
  // A plain try block instead of a throw macro, so that both the kind and the exact text can be
  // checked on the caught error.
  try {
    (void)stream(bindingModelFor("x"), Context{}, StreamOptions{});
    ADD_FAILURE() << "no error";
  } catch (const AgentError& error) {
    EXPECT_EQ(error.kind(), AgentError::Kind::providerInvalid);
    EXPECT_EQ(std::string(error.what()),
              "Invalid request: No StreamProvider registered for api: x. Registered: a, b");
  }
}

using test::TempRoot;
using test::writeText;

TEST(RuntimeResources, ProviderLoadsSkillsThenTemplatesAfreshEachTurn) {
  TempRoot root;
  const auto cwd = root.path() / "work";
  const auto global = root.path() / "global";
  // Both skill files have the same content and differ only in their directory's name, so the name
  // is what costs one of them its place.
  writeText(cwd / ".brivel" / "skills" / "Bad" / "SKILL.md", "---\ndescription: d\n---\n");
  writeText(cwd / ".brivel" / "skills" / "good" / "SKILL.md", "---\ndescription: d\n---\n");
  // The byte 0xFF cannot occur in valid UTF-8, which makes this template unreadable as text.
  writeText(global / "prompts" / "broken.md", "\xff");
  const RuntimeBindings bindings(
      std::make_shared<StreamRegistry>(),
      [] { return std::vector<std::shared_ptr<const AgentTool>>{}; },
      std::make_shared<PosixExecutionEnv>(cwd.string()), std::make_shared<UntouchedAuthStorage>(),
      std::make_shared<InMemorySessionLibrary>(), global, cwd.string());
  // Made once and called twice; the second call has to notice the file changed in between.
  const auto provider = bindings.makeResourcesProvider();
  auto resources = provider(AgentHarnessContext{});
  ASSERT_EQ(resources.skills.size(), 1U);
  EXPECT_TRUE(resources.promptTemplates.empty());
  EXPECT_TRUE(resources.contextFiles.empty());
  // One problem from each kind, skills first. Neither stops the good skill from loading.
  ASSERT_EQ(resources.diagnostics.size(), 2U);
  EXPECT_EQ(resources.diagnostics[0].source, "skills");
  EXPECT_EQ(resources.diagnostics[1].source, "promptTemplates");

  writeText(global / "prompts" / "broken.md", "now fine");
  resources = provider(AgentHarnessContext{});
  // The repaired template now loads and its diagnostic is gone; the one left is for the skill,
  // which is still wrong on disk.
  EXPECT_EQ(resources.promptTemplates.size(), 1U);
  EXPECT_EQ(resources.diagnostics.size(), 1U);
}

TEST(RuntimeResources, SystemPromptProviderUsesTheLoadersSnapshot) {
  TempRoot root;
  const auto cwd = root.path() / "work";
  const auto global = root.path() / "global";
  writeText(global / "BRIVEL.md", "global context");
  writeText(cwd / ".brivel" / "SYSTEM.md", "Project base prompt.");
  writeText(global / "APPEND_SYSTEM.md", "Appended.");
  writeText(cwd / "agents.md", "workspace context");
  // Made after the files are written, so that its snapshot can contain them.
  auto loader = std::make_shared<ResourceLoader>(ResourceLoaderOptions{cwd, global, std::nullopt});
  const auto provider = RuntimeBindings::makeSystemPromptProvider(loader);
  SystemPromptContext context{
      std::make_shared<PosixExecutionEnv>(cwd.string()), Model{}, ReasoningLevel::off, {}, {}};
  const auto prompt = provider(context);
  // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
  // The project's SYSTEM.md replaces the built-in base text, but the guidelines still follow it.
  EXPECT_EQ(prompt.rfind("Project base prompt.\n\nGuidelines:", 0), 0U);
  // Every context file is expected under a heading with its full path, and the global one ahead of
  // the workspace's.
  const auto globalAt = prompt.find("## " + (global / "BRIVEL.md").string() + "\n\nglobal context");
  const auto workAt = prompt.find("## " + (cwd / "agents.md").string() + "\n\nworkspace context");
  EXPECT_NE(globalAt, std::string::npos);
  EXPECT_LT(globalAt, workAt);
  // The appended text comes directly before the date line, as the blank lines on both sides are
  // part of the match.
  EXPECT_NE(prompt.find("\n\nAppended.\n\nCurrent date: "), std::string::npos);
  EXPECT_NE(prompt.find("Current working directory: " + cwd.string()), std::string::npos);
}

TEST(RuntimeResources, LoaderDiagnosticsAndOptions) {
  TempRoot root;
  const auto cwd = root.path() / "work";
  const auto global = root.path() / "global";
  // An undecodable project prompt gives an error and falls through to the global SYSTEM.md, so the
  // prompt below is "Global base.".
  writeText(cwd / ".brivel" / "SYSTEM.md", "\xff");
  writeText(global / "SYSTEM.md", "Global base.");
  // A directory bearing a context file's name: it is found, but cannot be read as a file, and so
  // leads to the "context" diagnostic.
  std::filesystem::create_directories(cwd / "Agents.md");
  const auto snapshot = loadResources({cwd, global, std::nullopt});
  EXPECT_EQ(snapshot.systemPrompt, "Global base.");
  ASSERT_EQ(snapshot.diagnostics.size(), 2U);
  EXPECT_EQ(snapshot.diagnostics[0],
            (ResourceDiagnostic{ResourceDiagnosticSeverity::error, "SYSTEM.md",
                                (cwd / ".brivel" / "SYSTEM.md").string(),
                                "Resource file is not valid UTF-8"}));
  EXPECT_EQ(snapshot.diagnostics[1].source, "context");
  EXPECT_EQ(snapshot.diagnostics[1].message.rfind("Failed to read context file: ", 0), 0U);

  // A value that names no existing path is taken as the prompt itself, and it wins over both
  // SYSTEM.md files.
  EXPECT_EQ(loadResources({cwd, global, "literal prompt"}).systemPrompt, "literal prompt");
  // A value that does name an existing path is treated as a file. When reading it fails, the
  // prompt stays empty; the global SYSTEM.md is not used in its place.
  const auto fromDirectory = loadResources({cwd, global, (cwd / "Agents.md").string()});
  EXPECT_FALSE(fromDirectory.systemPrompt);
  EXPECT_EQ(fromDirectory.diagnostics[0].message.rfind("Failed to read system prompt file: ", 0),
            0U);
}

}  // namespace
}  // namespace brivel::agent
