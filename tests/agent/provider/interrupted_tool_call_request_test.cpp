/*
 * Sends the same tool-call histories through five providers and checks how each request body
 * answers the calls. Every pair of history and provider gets its own recording client; the one
 * request it captures is parsed and reduced to short strings by the summary function of its wire
 * family, then compared with the history's column for that family. Summaries keep the wire order,
 * so a match proves both that a result exists and that it stands right after its calls.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agent/ai/context.hpp"
#include "agent/ai/provider_test_support.hpp"
#include "agent/ai/stream_options.hpp"
#include "agent/ai/stream_provider.hpp"
#include "agent/messages/answer_interrupted_tool_calls.hpp"
#include "agent/provider/anthropic/anthropic_provider.hpp"
#include "agent/provider/codex/codex_provider.hpp"
#include "agent/provider/gemini/gemini_provider.hpp"
#include "agent/provider/gemini/google_cca_provider.hpp"
#include "agent/provider/responses/openai_responses_provider.hpp"
#include "platform/cancellation_signal.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

// The body's conversation in short, one entry per wire message or item: who sends it and what
// it holds. A result written as "error" is checked to carry the interrupted call's text.
using Summary = std::vector<std::string>;

// The comma goes in only once some text exists, so "call a" and "call b" give "call a,call b" and
// an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ",") + part;
  return text;
}

// A mismatch is recorded without stopping, so the summary is still finished and compared.
void expectInterruptedText(const Json& text) {
  EXPECT_EQ(text, std::string(kInterruptedToolCallText));
}

// Results here are blocks inside a message, so one entry can hold a result and a prompt together,
// as in "user: error a,text".
Summary anthropicSummary(const Json& body) {
  Summary summary;
  for (const auto& message : body.at("messages")) {
    std::vector<std::string> parts;
    for (const auto& block : message.at("content")) {
      const auto type = block.at("type").get<std::string>();
      if (type == "tool_use") {
        parts.push_back("call " + block.at("id").get<std::string>());
      } else if (type != "tool_result") {
        // Any other block shows under its own type, which is how a prompt comes out as "text".
        parts.push_back(type);
      } else if (block.value("is_error", false)) {
        expectInterruptedText(block.at("content"));
        parts.push_back("error " + block.at("tool_use_id").get<std::string>());
      } else {
        parts.push_back("result " + block.at("tool_use_id").get<std::string>());
      }
    }
    summary.push_back(message.at("role").get<std::string>() + ": " + joined(parts));
  }
  return summary;
}

// The input is a flat list, so each call, result and message gets its own entry. The position of
// an entry is therefore the only sign of which call a result follows.
Summary responsesSummary(const Json& body) {
  Summary summary;
  for (const auto& item : body.at("input")) {
    // An item without a type is taken as a message and shown by its role.
    const auto type = item.value("type", std::string("message"));
    if (type == "function_call") {
      summary.push_back("call " + item.at("call_id").get<std::string>());
    } else if (type != "function_call_output") {
      summary.push_back(item.at("role").get<std::string>());
    } else if (item.at("output") == "done") {
      summary.push_back("result " + item.at("call_id").get<std::string>());
    } else {
      // No error flag is read in this format. The stored results of these histories all say
      // "done", so any other output has to be the interrupted text.
      expectInterruptedText(item.at("output"));
      summary.push_back("error " + item.at("call_id").get<std::string>());
    }
  }
  return summary;
}

// Calls and responses are shown by tool name, not by id, so the entries read "call tool-a" where
// the other families read "call a".
Summary geminiSummary(const Json& request) {
  Summary summary;
  for (const auto& content : request.at("contents")) {
    std::vector<std::string> parts;
    for (const auto& part : content.at("parts")) {
      if (part.contains("functionCall")) {
        parts.push_back("call " + part.at("functionCall").at("name").get<std::string>());
      } else if (!part.contains("functionResponse")) {
        // A part that is neither a call nor a response is shown as "text" without a look at its
        // members.
        parts.push_back("text");
      } else if (const auto& response = part.at("functionResponse");
                 response.at("response").contains("error")) {
        // The `error` member inside the response is what sets an interrupted call apart from a
        // stored result.
        expectInterruptedText(response.at("response").at("error"));
        parts.push_back("error " + response.at("name").get<std::string>());
      } else {
        parts.push_back("result " + response.at("name").get<std::string>());
      }
    }
    summary.push_back(content.at("role").get<std::string>() + ": " + joined(parts));
  }
  return summary;
}

// Puts all the calls in one assistant message, in the order given. The tool name is built from the
// id, so a Gemini summary can still tell the calls apart.
LLMMessage callsOf(const std::vector<std::string>& ids) {
  AssistantMessage assistant;
  for (const auto& id : ids) {
    assistant.content.push_back(
        AssistantContentBlock::toolCall({id, "tool-" + id, JSONValue::object({}), {}}));
  }
  return LLMMessage::assistant(assistant);
}

// The name must be built as in callsOf, and the text "done" is what responsesSummary looks for in
// a stored result.
LLMMessage resultOf(const std::string& id) {
  ToolResultMessage result;
  result.toolCallId = id;
  result.toolName = "tool-" + id;
  result.content = {ContentBlock::text("done")};
  return LLMMessage::toolResult(result);
}

// Every vendor refuses a request that leaves a tool call without its result right after it,
// so a history cut short (a crash while a tool ran, a reply stopped mid-call, an older version's
// file) used to leave the session unable to go on. Each family's request answers such a call
// with an error result where the vendor looks for it.
TEST(InterruptedToolCallRequest, EachProviderAnswersAnUnansweredCallRightAfterIt) {
  const auto user = LLMMessage::user(UserMessage::fromText("go"));
  // One stored conversation is set against three expected wire forms. In the first history call a
  // is followed by a prompt: Anthropic gets the error result and the prompt in one user message,
  // Responses gets them as two items, and Gemini gets two user contents.
  const struct {
    const char* name;
    std::vector<LLMMessage> conversation;
    Summary anthropic;
    Summary responses;
    Summary gemini;
  } histories[] = {
      {"a call in the middle",
       {user, callsOf({"a"}), user},
       {"user: text", "assistant: call a", "user: error a,text"},
       {"user", "call a", "error a", "user"},
       {"user: text", "model: call tool-a", "user: error tool-a", "user: text"}},
      {"calls at the end, one answered",
       {user, callsOf({"a", "b"}), resultOf("b")},
       {"user: text", "assistant: call a,call b", "user: error a,result b"},
       {"user", "call a", "call b", "error a", "result b"},
       {"user: text", "model: call tool-a,call tool-b", "user: error tool-a,result tool-b"}},
      // Gemini pairs responses with calls by position where names repeat.
      {"results stored in the order the tools finished",
       {user, callsOf({"a", "b"}), resultOf("b"), resultOf("a")},
       {"user: text", "assistant: call a,call b", "user: result a,result b"},
       {"user", "call a", "call b", "result a", "result b"},
       {"user: text", "model: call tool-a,call tool-b", "user: result tool-a,result tool-b"}},
      // A killed batch's late write, or an older version's history: the result stands after a
      // later prompt, where the vendor reads it as one whose call is missing.
      {"a result stored after a later prompt",
       {user, callsOf({"a"}), user, resultOf("a")},
       {"user: text", "assistant: call a", "user: result a,text"},
       {"user", "call a", "result a", "user"},
       {"user: text", "model: call tool-a", "user: result tool-a", "user: text"}},
      {"a second result of an answered call",
       {user, callsOf({"a"}), resultOf("a"), user, resultOf("a")},
       {"user: text", "assistant: call a", "user: result a,text"},
       {"user", "call a", "result a", "user"},
       {"user: text", "model: call tool-a", "user: result tool-a", "user: text"}},
  };

  const std::string key = "sk-test";
  const auto auth =
      std::make_shared<provider_test::FakeAuthStorage>(std::map<std::string, std::string>{
          {"anthropic", key}, {"google", key}, {"openai", key}, {"openai-codex", key}});
  const std::string baseUrl = "http://127.0.0.1:9";
  using Http = std::shared_ptr<platform::HttpClient>;
  // Five providers share three wire formats, so the family picks both the summary function and the
  // expected column.
  enum class Family { anthropic, responses, gemini };
  const struct {
    const char* name;
    // A factory, because every run needs a provider bound to a fresh client whose request count
    // starts at zero. The lambdas hold references to locals of this test and must not outlive it.
    std::function<std::shared_ptr<StreamProvider>(Http)> makeProvider;
    std::string api;
    std::string provider;
    Family family;
  } providers[] = {
      {"Anthropic",
       [&](Http http) { return std::make_shared<AnthropicProvider>(auth, http, baseUrl); },
       "anthropic-messages", "anthropic", Family::anthropic},
      {"OpenAI Responses",
       [&](Http http) { return std::make_shared<OpenAIResponsesProvider>(auth, http); },
       "openai-responses", "openai", Family::responses},
      {"Codex",
       [&](Http http) {
         return std::make_shared<CodexProvider>(auth, http, "", "brivel", baseUrl);
       },
       "openai-codex-responses", "openai-codex", Family::responses},
      {"Gemini API",
       [&](Http http) { return std::make_shared<GeminiProvider>(auth, http, baseUrl); },
       "google-generative-ai", "google", Family::gemini},
      {"Gemini Code Assist",
       [&](Http http) {
         // This provider takes its credential from a session callback, which here returns a ready
         // session at once.
         return std::make_shared<GoogleCcaProvider>(
             auth, http,
             [&key](AuthStorageProtocol&) {
               return GoogleCodeAssistSession{key, "p"};
             },
             baseUrl);
       },
       "google-cca", "google", Family::gemini},
  };

  for (const auto& history : histories) {
    for (const auto& provider : providers) {
      SCOPED_TRACE(std::string(history.name) + ", " + provider.name);
      // The reply is empty because only the outgoing request matters here.
      const auto http = std::make_shared<provider_test::RecordingHttpClient>("");
      Model model;
      model.id = "model-x";
      model.api = provider.api;
      model.provider = provider.provider;
      model.baseUrl = baseUrl;
      StreamOptions options;
      options.signal = std::make_shared<platform::CancellationSignal>();
      Context context;
      context.messages = history.conversation;
      // Reading the stream to its end makes sure the request has been made before it is looked up.
      // The events and any error are dropped, as an empty reply is no real answer.
      provider_test::collect(provider.makeProvider(http)->stream(model, context, options));

      const auto requests = http->requests();
      // Stops the test here if nothing was sent, since the next step reads the first request.
      ASSERT_EQ(requests.size(), 1U);
      const auto body = platform::parseJson(requests[0].body);
      switch (provider.family) {
        case Family::anthropic:
          EXPECT_EQ(anthropicSummary(body), history.anthropic);
          break;
        case Family::responses:
          EXPECT_EQ(responsesSummary(body), history.responses);
          break;
        case Family::gemini:
          // The Gemini request may be the whole body or sit under `request`; unwrapping it lets
          // one summary serve both providers.
          EXPECT_EQ(geminiSummary(body.contains("request") ? body.at("request") : body),
                    history.gemini);
          break;
      }
    }
  }
}

}  // namespace
}  // namespace brivel::agent
