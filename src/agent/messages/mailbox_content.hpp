#pragma once

#include <string>
#include <utility>
#include <vector>

#include "agent/messages/agent_content.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// Input that reaches a session from somewhere other than the user's prompt: a background
/// job, a trigger or an external party, with the delivered content. A plain value.
struct MailboxContent {
  /// The source of a delivery. Also stored, under "kind", in every mailbox message.
  class Kind {
   public:
    enum class Case { job, trigger, external };

    static Kind job(std::string id);
    static Kind trigger(std::string id);
    static Kind external(std::string name);

    /// A job with an empty id; exists so that readers can fill a value in place.
    Kind() = default;

    [[nodiscard]] Case which() const noexcept { return case_; }
    /// The job's or trigger's id, or the external party's name.
    [[nodiscard]] const std::string& value() const noexcept { return value_; }

    /// Same case and canonically equivalent text: a job and a trigger with one id differ.
    friend bool operator==(const Kind& left, const Kind& right);

   private:
    Kind(Case which, std::string value) : case_(which), value_(std::move(value)) {}

    Case case_ = Case::job;
    std::string value_;
  };

  Kind kind{};
  /// The delivered items in order; may be empty.
  std::vector<AgentContent> body{};

  bool operator==(const MailboxContent&) const = default;
};

void to_json(Json& json, const MailboxContent::Kind& kind);
void from_json(const Json& json, MailboxContent::Kind& kind);
void to_json(Json& json, const MailboxContent& content);
void from_json(const Json& json, MailboxContent& content);

}  // namespace brivel::agent
