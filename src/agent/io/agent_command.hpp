#pragma once

#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "agent/ai/model.hpp"
#include "agent/io/compact_request.hpp"
#include "agent/io/retry_target.hpp"
#include "agent/io/tool_selection.hpp"
#include "agent/messages/agent_content.hpp"
#include "agent/messages/mailbox_content.hpp"
#include "agent/messages/reasoning_level.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A request a client makes of a running agent session, handed to the harness together with
/// a CommandDelivery. Stored in command-failure events. A plain value; copies are independent.
class AgentCommand {
 public:
  enum class Kind { prompt, deliver, abort, retry, compact, setModel, setReasoning, setTools };

  /// A prompt from the user; the content may be empty.
  struct Prompt {
    std::vector<AgentContent> content;
    bool operator==(const Prompt&) const = default;
  };
  struct Abort {
    bool operator==(const Abort&) const = default;
  };

  // Alternatives in the order of Kind.
  using Storage = std::variant<Prompt, MailboxContent, Abort, RetryTarget, CompactRequest, Model,
                               ReasoningLevel, ToolSelection>;

  static AgentCommand prompt(std::vector<AgentContent> content) {
    return AgentCommand(Prompt{std::move(content)});
  }
  static AgentCommand deliver(MailboxContent content) { return AgentCommand(std::move(content)); }
  static AgentCommand abort() { return AgentCommand(Abort{}); }
  static AgentCommand retry(RetryTarget target) { return AgentCommand(std::move(target)); }
  static AgentCommand compact(CompactRequest request) { return AgentCommand(std::move(request)); }
  static AgentCommand setModel(Model model) { return AgentCommand(std::move(model)); }
  static AgentCommand setReasoning(ReasoningLevel level) { return AgentCommand(level); }
  static AgentCommand setTools(ToolSelection selection) {
    return AgentCommand(std::move(selection));
  }

  /// An empty prompt; exists so that readers can fill a value in place.
  AgentCommand() = default;

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(storage_.index()); }
  [[nodiscard]] const Storage& storage() const noexcept { return storage_; }

  /// The payload when the command is of the case holding T, else null.
  template <class T>
  [[nodiscard]] const T* getIf() const noexcept {
    return std::get_if<T>(&storage_);
  }

  /// Same case and equal payload; prompt content compares item by item, in order.
  bool operator==(const AgentCommand&) const = default;

 private:
  explicit AgentCommand(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

[[nodiscard]] std::string_view toString(AgentCommand::Kind kind);

void to_json(Json& json, const AgentCommand& command);
void from_json(const Json& json, AgentCommand& command);

}  // namespace brivel::agent
