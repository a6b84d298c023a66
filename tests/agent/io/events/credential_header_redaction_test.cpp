/*
 * Checks that credential values in a model's headers are replaced when an event is encoded, while
 * the event in memory keeps them. The tests cover the rule for header names, the stored text of
 * five events that carry a model, the lossless round trip of a model without credentials, and the
 * redacting function on its own. The shared sample holds both credential and harmless headers, so
 * a check can see what is replaced and what stays.
 */
#include "agent/io/events/credential_header_redaction.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "agent/io/events/agent_event.hpp"
#include "agent/io/events/lifecycle_event_samples.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using namespace event_samples;  // NOLINT(google-build-using-namespace)

// Both credential values share the prefix that the stored-event test searches for; a value added
// without it would escape that search. `X-Route` shows that headers are picked by name.
Model modelWithSecrets() {
  auto model = sampleModel();
  model.headers = std::map<std::string, std::string>{{"Authorization", "Bearer sk-live-1"},
                                                     {"x-api-key", "sk-live-2"},
                                                     {"X-Route", "blue"}};
  return model;
}

TEST(CredentialHeaderRedaction, RecognisesCredentialHeaderNames) {
  // Letter case does not matter, and `-` and `_` both separate words.
  for (const char* name : {"Authorization",    "authorization", "Proxy-Authorization",
                           "Cookie",           "x-api-key",     "X-Goog-Api-Key",
                           "api-key",          "X-Auth-Token",  "x-client-secret",
                           "X-Proxy-Password", "password",      "apikey",
                           "ApiKey",           "api_key",       "x_api_key",
                           "X_API_KEY",        "token",         "Token",
                           "secret",           "client_secret", "x-auth",
                           "X-Auth-User",      "x_auth_key",    "X-Authentication",
                           "access_token"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(isCredentialHeaderName(name));
  }
  // Near misses: `X-Monkey` and `X-Keyboard` merely contain "key", `Tokens` is a plural, and in
  // `X-Token-Budget` the word "token" is not the last one, unlike in `access_token`.
  for (const char* name : {"X-Route", "anthropic-version", "OpenAI-Beta", "User-Agent",
                           "X-Max-Tokens", "x_max_tokens", "X-Token-Budget", "X-Keyboard",
                           "X-Secrets-Policy", "anthropic-beta", "Tokens", "X-Monkey"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(isCredentialHeaderName(name));
  }
}

TEST(CredentialHeaderRedaction, StoredModelEventsNeverHoldCredentialValues) {
  const auto model = modelWithSecrets();
  // `modelChanged` carries two models and `commandFailed` holds one inside its command, so
  // redaction has to reach nested models. `modelChanged` must stay fourth, because the last check
  // reads `events[3]`.
  const AgentEvent events[] = {
      AgentEvent::llmCallStarted({LLMCallID("L"), LLMRunPurpose::userTurn, model}),
      AgentEvent::llmCallCompleted(
          {LLMCallID("L"), LLMRunPurpose::userTurn, model, std::nullopt, std::nullopt}),
      AgentEvent::llmCallFailed(
          {LLMCallID("L"), LLMRunPurpose::userTurn, model, AgentFailure::cancelled()}),
      AgentEvent::modelChanged({model, model}),
      AgentEvent::commandFailed(
          {AgentCommand::setModel(model), CommandDelivery::enqueue, AgentFailure::cancelled()}),
  };
  for (const auto& event : events) {
    SCOPED_TRACE(std::string(toString(event.which())));
    const auto text = platform::dumpJson(platform::encode(event));
    EXPECT_EQ(text.find("sk-live"), std::string::npos) << text;
    // These two searches keep the test from passing when the headers are simply dropped: harmless
    // values and credential names must remain.
    EXPECT_NE(text.find(R"("X-Route":"blue")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("Authorization":"[redacted]")"), std::string::npos) << text;
  }
  // The event in memory keeps the real headers; only the stored form is redacted.
  EXPECT_EQ(events[3].getIf<ModelChanged>()->to.headers->at("x-api-key"), "sk-live-2");
}

// A model whose headers hold no credential is stored as it is and reads back equal.
TEST(CredentialHeaderRedaction, ModelsWithoutSecretsRoundTripUnchanged) {
  auto model = sampleModel();
  // If the name rule grew to match `X-Max-Tokens` or `X-Token-Budget`, their values would be
  // replaced on writing and the decoded event would differ.
  model.headers = std::map<std::string, std::string>{
      {"X-Max-Tokens", "4096"}, {"X-Token-Budget", "10"}, {"anthropic-beta", "tools"}};
  const auto event = AgentEvent::modelChanged({std::nullopt, model});
  const auto decoded = platform::decode<AgentEvent>(
      platform::parseJson(platform::dumpJson(platform::encode(event))));
  EXPECT_EQ(decoded, event);
}

TEST(CredentialHeaderRedaction, LeavesOtherFieldsAlone) {
  auto redacted = withCredentialHeadersRedacted(modelWithSecrets());
  EXPECT_EQ(redacted.headers->at("Authorization"), kRedactedHeaderValue);
  EXPECT_EQ(redacted.headers->at("X-Route"), "blue");
  // With the original headers put back, equality shows that redaction changed nothing else in the
  // model.
  redacted.headers = sampleModel().headers;
  EXPECT_EQ(redacted, sampleModel());
  EXPECT_EQ(withCredentialHeadersRedacted(otherModel()), otherModel());
}

}  // namespace
}  // namespace brivel::agent
