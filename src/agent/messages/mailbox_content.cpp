/*
 * Compares mailbox content kinds and converts mailbox content to and from JSON. A kind is written
 * as its case name with a payload object that has one member, and reading finds the case by that
 * name and then takes the member. Both directions share the name table and the label function,
 * which keeps the two forms in step. The content itself is an object with the kind beside the list
 * of delivered items.
 */
#include "agent/messages/mailbox_content.hpp"

#include <array>
#include <string_view>

#include "platform/json_coding.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {

namespace {

// Declaration order of MailboxContent::Kind::Case.
constexpr std::array<std::string_view, 3> kKindCases = {"job", "trigger", "external"};

// Jobs and triggers keep their text under "id", external parties under "name". The label depends
// on the case, so a reader must know the case before it can look up the text.
std::string_view payloadLabel(MailboxContent::Kind::Case which) {
  return which == MailboxContent::Kind::Case::external ? "name" : "id";
}

}  // namespace

MailboxContent::Kind MailboxContent::Kind::job(std::string id) {
  return {Case::job, std::move(id)};
}

MailboxContent::Kind MailboxContent::Kind::trigger(std::string id) {
  return {Case::trigger, std::move(id)};
}

MailboxContent::Kind MailboxContent::Kind::external(std::string name) {
  return {Case::external, std::move(name)};
}

bool operator==(const MailboxContent::Kind& left, const MailboxContent::Kind& right) {
  return left.case_ == right.case_ &&
         platform::textEquals(left.value_, right.value_);
}

void to_json(Json& json, const MailboxContent::Kind& kind) {
  auto payload = Json::object();
  platform::set(payload, payloadLabel(kind.which()), kind.value());
  // The enumerator's value is the index into the table: Case::trigger is 1 and gives "trigger".
  // Reordering either one alone would store wrong names.
  json = platform::encodeCaseKeyed(kKindCases[static_cast<std::size_t>(kind.which())],
                                   std::move(payload));
}

void from_json(const Json& json, MailboxContent::Kind& kind) {
  const auto member = platform::decodeCaseKeyed(json, kKindCases);
  for (std::size_t index = 0; index < kKindCases.size(); ++index) {
    if (member.name != kKindCases[index]) continue;
    // The same index leads back to the case, so "external", found at index 2, becomes
    // Case::external.
    const auto which = static_cast<MailboxContent::Kind::Case>(index);
    try {
      auto value = platform::required<std::string>(member.payload, payloadLabel(which));
      switch (which) {
        // The constructor that takes a case is private, so the kind is built through its
        // factories.
        case MailboxContent::Kind::Case::job:
          kind = MailboxContent::Kind::job(std::move(value));
          return;
        case MailboxContent::Kind::Case::trigger:
          kind = MailboxContent::Kind::trigger(std::move(value));
          return;
        case MailboxContent::Kind::Case::external:
          kind = MailboxContent::Kind::external(std::move(value));
          return;
      }
    } catch (const platform::JsonDecodingError& error) {
      // Adds the case name to the error's location, since the lookup above saw only the payload.
      throw error.within(member.name);
    }
  }
}

void to_json(Json& json, const MailboxContent& content) {
  json = Json::object();
  platform::set(json, "kind", content.kind);
  platform::set(json, "body", content.body);
}

void from_json(const Json& json, MailboxContent& content) {
  platform::requireObject(json);
  content.kind = platform::required<MailboxContent::Kind>(json, "kind");
  content.body = platform::required<std::vector<AgentContent>>(json, "body");
}

}  // namespace brivel::agent
