/*
 * Codes a failed command with its delivery mode and failure, masking credential headers on the way
 * out.
 */
#include "agent/io/events/command_failed.hpp"

#include "agent/io/events/credential_header_redaction.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {

void to_json(Json& json, const CommandFailed& payload) {
  json = Json::object();
  // A set-model command holds a whole model, headers included, so it is rebuilt around a redacted
  // copy. The payload in memory keeps the real values, while one read back holds the placeholder
  // text.
  if (const auto* model = payload.command.getIf<Model>()) {
    platform::set(json, "command", AgentCommand::setModel(withCredentialHeadersRedacted(*model)));
  } else {
    platform::set(json, "command", payload.command);
  }
  platform::set(json, "delivery", payload.delivery);
  platform::set(json, "failure", payload.failure);
}

void from_json(const Json& json, CommandFailed& payload) {
  platform::requireObject(json);
  payload.command = platform::required<AgentCommand>(json, "command");
  payload.delivery = platform::required<CommandDelivery>(json, "delivery");
  payload.failure = platform::required<AgentFailure>(json, "failure");
}

}  // namespace brivel::agent
