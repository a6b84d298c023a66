/*
 * Converts commands to and from JSON keyed by the name of their case. Writing visits the stored
 * variant and takes the name from its index; reading finds the name's position in the same table
 * and casts it back to a Kind. The table, the enum and the variant therefore have to keep one
 * order.
 */
#include "agent/io/agent_command.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "platform/json_coding.hpp"

namespace brivel::agent {

namespace {

// Declaration order of AgentCommand::Kind.
constexpr std::array<std::string_view, 8> kCommandCases = {
    "prompt", "deliver", "abort", "retry", "compact", "setModel", "setReasoning", "setTools"};

}  // namespace

std::string_view toString(AgentCommand::Kind kind) {
  return kCommandCases[static_cast<std::size_t>(kind)];
}

void to_json(Json& json, const AgentCommand& command) {
  const auto name = toString(command.kind());
  std::visit(
      [&](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        // Prompt and Abort are wrappers local to AgentCommand, so their JSON is built here; the
        // other payloads are handed whole to platform::encodePayload.
        if constexpr (std::is_same_v<T, AgentCommand::Prompt>) {
          auto object = Json::object();
          platform::set(object, "content", payload.content);
          json = platform::encodeCaseKeyed(name, std::move(object));
        } else if constexpr (std::is_same_v<T, AgentCommand::Abort>) {
          json = platform::encodeCaseKeyed(name);
        } else {
          json = platform::encodePayload(name, payload);
        }
      },
      command.storage());
}

void from_json(const Json& json, AgentCommand& command) {
  const auto member = platform::decodeCaseKeyed(json, kCommandCases);
  // The search has no end check: it relies on decodeCaseKeyed returning only names listed in
  // kCommandCases. "compact" stops it at 4, which is Kind::compact.
  std::size_t index = 0;
  while (kCommandCases[index] != member.name) ++index;
  switch (static_cast<AgentCommand::Kind>(index)) {
    case AgentCommand::Kind::prompt:
      // The content member is read directly here, so the case name has to be added to the error's
      // path by hand.
      try {
        command = AgentCommand::prompt(
            platform::required<std::vector<AgentContent>>(member.payload, "content"));
      } catch (const platform::JsonDecodingError& error) {
        throw error.within(member.name);
      }
      return;
    case AgentCommand::Kind::deliver:
      command = AgentCommand::deliver(platform::requiredPayload<MailboxContent>(member));
      return;
    case AgentCommand::Kind::abort:
      command = AgentCommand::abort();
      return;
    case AgentCommand::Kind::retry:
      command = AgentCommand::retry(platform::requiredPayload<RetryTarget>(member));
      return;
    case AgentCommand::Kind::compact:
      command = AgentCommand::compact(platform::requiredPayload<CompactRequest>(member));
      return;
    case AgentCommand::Kind::setModel:
      command = AgentCommand::setModel(platform::requiredPayload<Model>(member));
      return;
    case AgentCommand::Kind::setReasoning:
      command = AgentCommand::setReasoning(platform::requiredPayload<ReasoningLevel>(member));
      return;
    case AgentCommand::Kind::setTools:
      command = AgentCommand::setTools(platform::requiredPayload<ToolSelection>(member));
      return;
  }
}

}  // namespace brivel::agent
