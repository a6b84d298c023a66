/*
 * Tests the registry that picks a stream provider by the api name of the requested model. Stub
 * providers return streams without real content; one counts its calls, so a test can see which
 * provider a request reached. The tests cover lookup, replacement, removal, the lifetime of the
 * registry behind a stream function and use from several threads. Routing errors are thrown by the
 * stream call itself, with a message that lists the registered names.
 */
#include "agent/ai/stream_registry.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/ai/context.hpp"
#include "agent/ai/model.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/errors/agent_error.hpp"

namespace brivel::agent {
namespace {

// Answers every request with an empty stream and counts the requests it got.
class CountingProvider final : public StreamProvider {
 public:
  explicit CountingProvider(std::string api) : api_(std::move(api)) {}
  [[nodiscard]] std::string api() const override { return api_; }
  // The sender is finished before the receiver is handed over, so a reader would meet the end of
  // the stream at once and nothing has to run in the background.
  AssistantMessageStream stream(const Model&, const Context&, const StreamOptions&) override {
    ++calls;
    auto [sender, receiver] = platform::Channel<AssistantMessageEvent>::make();
    sender.finish();
    return std::move(receiver);
  }
  // Atomic because the threaded test raises it from several threads at once.
  std::atomic<int> calls = 0;

 private:
  std::string api_;
};

// The id and provider are fillers; the api is what the tests vary to choose a route.
Model modelFor(std::string api) {
  Model model;
  model.id = "m";
  model.provider = "p";
  model.api = std::move(api);
  return model;
}

// Returns the error text of a request that must not find a provider. If nothing is thrown, the
// failure is recorded and an empty string is returned, so the caller's comparison still runs.
std::string routingFailure(const StreamRegistry& registry, const std::string& api) {
  try {
    (void)registry.stream(modelFor(api), Context{}, StreamOptions{});
  } catch (const AgentError& error) {
    EXPECT_EQ(error.kind(), AgentError::Kind::providerInvalid);
    return error.what();
  }
  ADD_FAILURE() << "no error for " << api;
  return {};
}

TEST(StreamRegistry, RoutesByExactApiAndNamesTheRegisteredOnesWhenNoneMatches) {
  auto registry = std::make_shared<StreamRegistry>();
  // With nothing registered the list after "Registered: " is empty, but the label stays.
  EXPECT_EQ(routingFailure(*registry, "openai-responses"),
            "Invalid request: No StreamProvider registered for api: openai-responses. "
            "Registered: ");

  auto responses = std::make_shared<CountingProvider>("openai-responses");
  auto anthropic = std::make_shared<CountingProvider>("anthropic-messages");
  registry->registerProviders({responses, anthropic});
  // Case counts in the lookup. The names are listed in sorted order, so anthropic-messages comes
  // first although it was registered second.
  EXPECT_EQ(routingFailure(*registry, "Anthropic-Messages"),
            "Invalid request: No StreamProvider registered for api: Anthropic-Messages. "
            "Registered: anthropic-messages, openai-responses");
  (void)registry->stream(modelFor("anthropic-messages"), Context{}, StreamOptions{});
  EXPECT_EQ(anthropic->calls.load(), 1);
  EXPECT_EQ(responses->calls.load(), 0);
  // Lookup gives back the very object that was registered, compared by pointer, and null for an
  // unknown name.
  EXPECT_EQ(registry->provider("anthropic-messages"), anthropic);
  EXPECT_EQ(registry->provider("ANTHROPIC-MESSAGES"), nullptr);
}

// Two providers share one api name, so the second takes the place of the first instead of standing
// beside it. A request then reaches the second alone.
TEST(StreamRegistry, LaterRegistrationReplacesAndUnregisterRemoves) {
  auto registry = std::make_shared<StreamRegistry>();
  auto first = std::make_shared<CountingProvider>("google-cca");
  auto second = std::make_shared<CountingProvider>("google-cca");
  registry->registerProvider(first);
  registry->registerProvider(second);
  EXPECT_EQ(registry->registeredApis(), (std::set<std::string>{"google-cca"}));
  (void)registry->makeStreamFn()(modelFor("google-cca"), Context{}, StreamOptions{});
  EXPECT_EQ(first->calls.load(), 0);
  EXPECT_EQ(second->calls.load(), 1);

  // The result tells whether something was removed: true the first time, false once the name is
  // gone.
  EXPECT_TRUE(registry->unregister("google-cca"));
  EXPECT_FALSE(registry->unregister("google-cca"));
  EXPECT_EQ(routingFailure(*registry, "google-cca"),
            "Invalid request: No StreamProvider registered for api: google-cca. Registered: ");
}

// The function outlives the last outside pointer to the registry, so it has to share ownership.
// With a plain reference the later call would use a destroyed registry.
TEST(StreamRegistry, StreamFunctionKeepsTheRegistryAlive) {
  auto provider = std::make_shared<CountingProvider>("openai-codex-responses");
  StreamFn streamFn;
  {
    auto registry = std::make_shared<StreamRegistry>();
    registry->registerProvider(provider);
    streamFn = registry->makeStreamFn();
  }
  (void)streamFn(modelFor("openai-codex-responses"), Context{}, StreamOptions{});
  EXPECT_EQ(provider->calls.load(), 1);
}

// A provider that registers another provider while it is being asked for a stream: the
// registry must not hold its lock across the call.
class ReentrantProvider final : public StreamProvider {
 public:
  // The registry owns this provider through a shared pointer, so the way back is weak; a shared
  // one would form a cycle that keeps both alive.
  explicit ReentrantProvider(std::weak_ptr<StreamRegistry> registry) : registry_(registry) {}
  [[nodiscard]] std::string api() const override { return "reentrant"; }
  AssistantMessageStream stream(const Model&, const Context&, const StreamOptions&) override {
    // Registering from inside the call would deadlock if the registry held a non-recursive lock
    // while asking the provider. Repeated calls just replace the entry under the same name.
    if (auto registry = registry_.lock()) {
      registry->registerProvider(std::make_shared<CountingProvider>("added-inside"));
    }
    auto [sender, receiver] = platform::Channel<AssistantMessageEvent>::make();
    return std::move(receiver);
  }

 private:
  std::weak_ptr<StreamRegistry> registry_;
};

// Mixes routing, registering, listing and removing across threads, with half of the requests going
// to the provider that changes the registry from within.
TEST(StreamRegistryThreads, ConcurrentRequestsAndRegistrations) {
  auto registry = std::make_shared<StreamRegistry>();
  auto counted = std::make_shared<CountingProvider>("openai-responses");
  registry->registerProvider(counted);
  registry->registerProvider(std::make_shared<ReentrantProvider>(registry));
  constexpr int kThreads = 4;
  constexpr int kRequests = 200;
  {
    // Declared before the threads, so it outlives their join.
    const auto streamFn = registry->makeStreamFn();
    // The jthread destructor joins, so leaving this block waits for all requests and the checks
    // below see final values.
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
      // The thread number is captured by value because the loop changes it while earlier threads
      // run. The captures by reference outlive the join.
      threads.emplace_back([&, thread] {
        for (int request = 0; request < kRequests; ++request) {
          (void)streamFn(modelFor(request % 2 == 0 ? "openai-responses" : "reentrant"), Context{},
                         StreamOptions{});
          // Each thread registers and removes a name of its own, so the threads compete for the
          // registry but not for the same entry.
          registry->registerProvider(
              std::make_shared<CountingProvider>("extra-" + std::to_string(thread)));
          (void)registry->registeredApis();
          (void)registry->unregister("extra-" + std::to_string(thread));
        }
      });
    }
  }
  // Even request numbers go to the counted provider: 4 threads times 200 requests, halved, gives
  // 400 calls.
  EXPECT_EQ(counted->calls.load(), kThreads * kRequests / 2);
  // The per-thread entries were all removed again, while the one added from inside the reentrant
  // provider stays.
  EXPECT_EQ(registry->registeredApis(),
            (std::set<std::string>{"added-inside", "openai-responses", "reentrant"}));
}

}  // namespace
}  // namespace brivel::agent
