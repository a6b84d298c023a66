#pragma once

#include <memory>

#include "agent/config/cli_login_settings.hpp"

namespace brivel::agent {
class AuthStorageProtocol;
class StreamRegistry;
}  // namespace brivel::agent

namespace brivel::platform {
class HttpClient;
}

namespace brivel::runtime {

/// Registers one streaming provider for each protocol of the built-in route table, in this
/// order: Responses ("openai-responses": the hosted route, OpenAI and OpenRouter), Anthropic,
/// Gemini, Codex (no account id, originator "brivel") and Code Assist; each over the process's
/// credential store and HTTP client. A provider already registered under the same protocol is
/// replaced. Called once by the composition root at start-up.
///
/// Each Code Assist request finds its token and project afresh (the Gemini command-line login,
/// else the stored key; the project from the environment, the store or discovery), with the
/// token endpoints and OAuth clients of `cliLogins`, so a changed login or environment counts
/// at once and its failure reaches that request's caller.
void registerBuiltInStreamProviders(agent::StreamRegistry& registry,
                                    const std::shared_ptr<agent::AuthStorageProtocol>& auth,
                                    const std::shared_ptr<platform::HttpClient>& http,
                                    const agent::CLILoginSettings& cliLogins);

}  // namespace brivel::runtime
