/*
 * Turns one model call into a Responses request for the Codex backend. stream() fetches the token,
 * builds the body from a copy of the model with a shortened id, assembles the endpoint's headers,
 * and gives the result to startResponsesCall together with calls_, which holds the running calls.
 * It changes only locals and calls_, so concurrent calls share the remaining members read-only.
 */
#include "agent/provider/codex/codex_provider.hpp"

#include <utility>

#include "agent/ai/auth_storage_protocol.hpp"
#include "agent/ai/model.hpp"
#include "agent/provider/responses/openai_responses_provider.hpp"
#include "agent/provider/responses/responses_event_handler.hpp"
#include "agent/provider/responses/responses_request_builder.hpp"
#include "platform/unicode_case.hpp"

namespace brivel::agent {
namespace {

constexpr std::string_view kCodexModelPrefix = "openai/";
constexpr std::string_view kAccountIdHeader = "chatgpt-account-id";

}  // namespace

CodexProvider::CodexProvider(std::shared_ptr<AuthStorageProtocol> auth,
                             std::shared_ptr<platform::HttpClient> http, std::string accountId,
                             std::string originator, std::string baseUrl)
    : auth_(std::move(auth)),
      http_(std::move(http)),
      accountId_(std::move(accountId)),
      originator_(std::move(originator)),
      defaultBaseUrl_(std::move(baseUrl)) {}

std::string CodexProvider::api() const { return std::string(kApi); }

std::string CodexProvider::providerId() const { return std::string(kProviderId); }

AssistantMessageStream CodexProvider::stream(const Model& model, const Context& context,
                                             const StreamOptions& options) {
  // Comes first, so a missing token throws before a request is built or a call is started.
  auto token = requireResponsesCredential(*auth_, model.provider);

  // Only the copy's id changes: "openai/gpt-x" becomes "gpt-x", and a second "openai/" would stay.
  // The provider id, base URL and headers are still read from `model`.
  auto wireModel = model;
  if (wireModel.id.starts_with(kCodexModelPrefix)) {
    wireModel.id = wireModel.id.substr(kCodexModelPrefix.size());
  }
  auto request =
      buildResponsesRequest(wireModel, context, options, ResponsesFlavor::codex, std::nullopt);
  // Has to follow buildResponsesRequest, which is given the options and could otherwise fill the
  // limit in again.
  request.maxOutputTokens.reset();

  ResponsesEndpointConfig endpoint(std::move(token),
                                   model.baseUrl.empty() ? defaultBaseUrl_ : model.baseUrl);
  endpoint = endpoint.withHeader("originator", originator_)
                 .withHeader("OpenAI-Beta", "responses=experimental");
  if (model.headers) {
    for (const auto& header : *model.headers) {
      // No model header, in any letter case, may speak for another account.
      if (platform::equalsIgnoringAsciiCase(header.first, kAccountIdHeader)) continue;
      endpoint = endpoint.withHeader(header.first, header.second);
    }
  }
  // With the loop's filter, this makes accountId_ the one source of the header, even when a model
  // lists "ChatGPT-Account-ID".
  endpoint = endpoint.withHeader(std::string(kAccountIdHeader), accountId_);

  ResponsesCall call{
      std::move(request),       std::move(wireModel), std::string(kOpenAIResponsesApi),
      std::string(kProviderId), std::move(endpoint),  false};
  return startResponsesCall(calls_, http_, std::move(call), options);
}

}  // namespace brivel::agent
