/*
 * Checks the JSON form of two failure payloads, one for a command that failed and one for a named
 * session operation. Values go through encoding, text, parsing and decoding and must come back
 * equal; exact text is compared where the members and their order matter. Malformed documents run
 * through expectDecodingFailures, which matches the error kind and, where given, the path and
 * description.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/io/events/command_failed.hpp"
#include "agent/io/events/lifecycle_event_samples.hpp"
#include "agent/io/events/session_failed.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using namespace event_samples;  // NOLINT(google-build-using-namespace)
using Kind = platform::JsonDecodingError::Kind;

// A new command kind has to be added here by hand to be covered by the round trip below. The
// sample model's one header, `X-Route`, is not a credential name, so redaction has nothing in it
// to alter.
std::vector<AgentCommand> everyCommand() {
  return {
      AgentCommand::prompt({AgentContent::text("hi")}),
      AgentCommand::deliver({MailboxContent::Kind::external("ci"), {}}),
      AgentCommand::abort(),
      AgentCommand::retry(RetryTarget::turn(TurnID("entry-3"))),
      AgentCommand::compact(CompactRequest::manual("keep the plan")),
      AgentCommand::setModel(sampleModel()),
      AgentCommand::setReasoning(ReasoningLevel::medium),
      AgentCommand::setTools({{"read", "bash"}}),
  };
}

TEST(CommandFailed, EveryCommandAndDeliveryRoundTrips) {
  for (const auto& command : everyCommand()) {
    // Eight commands with three deliveries each give 24 payloads; the trace names the pair that
    // failed.
    for (const auto delivery :
         {CommandDelivery::interrupt, CommandDelivery::enqueue, CommandDelivery::passive}) {
      SCOPED_TRACE(std::string(toString(command.kind())) + " " + std::string(toString(delivery)));
      const CommandFailed payload{command, delivery, AgentFailure::internalError("boom")};
      const auto json = platform::encode(payload);
      // A delivery is stored as an object whose sole key is its name, for example
      // `{"enqueue":{}}`, and not as a plain string.
      EXPECT_EQ(json["delivery"], platform::parseJson(
                                      "{\"" + std::string(toString(delivery)) + "\":{}}"));
      EXPECT_EQ(platform::decode<CommandFailed>(platform::parseJson(platform::dumpJson(json))),
                payload);
    }
  }
}

TEST(CommandFailed, RefusedEventRetryHasExactlyTheseMembers) {
  // The second literal needs the `x` delimiter because the message ends in `event(E1)"`: its `)"`
  // would close an ordinary raw string early.
  const std::string stored =
      R"({"command":{"retry":{"_0":{"event":{"_0":"E1"}}}},"delivery":{"interrupt":{}},)"
      R"x("failure":{"invalidCommand":{"_0":"retry target is not supported yet: event(E1)"}}})x";
  const CommandFailed expected{
      AgentCommand::retry(RetryTarget::event(AgentEventID("E1"))), CommandDelivery::interrupt,
      AgentFailure::invalidCommand("retry target is not supported yet: event(E1)")};
  EXPECT_EQ(platform::dumpJson(platform::encode(expected)), stored);
  EXPECT_EQ(decodeText<CommandFailed>(stored), expected);

  // An unknown member is read past and not written again.
  auto withExtra = platform::parseJson(stored);
  withExtra["seen"] = true;
  EXPECT_EQ(platform::dumpJson(reencode<CommandFailed>(platform::dumpJson(withExtra))), stored);
}

TEST(CommandFailed, DiffersByDeliveryOrFailure) {
  const CommandFailed base{AgentCommand::abort(), CommandDelivery::enqueue,
                           AgentFailure::cancelled()};
  // Each copy changes one field, so the inequality can come from that field alone.
  auto otherDelivery = base;
  otherDelivery.delivery = CommandDelivery::passive;
  auto otherFailure = base;
  otherFailure.failure = AgentFailure::invalidCommand("x");
  EXPECT_NE(base, otherDelivery);
  EXPECT_NE(base, otherFailure);
}

TEST(CommandFailed, RefusesMalformedPayloads) {
  // Both fragments are valid members, so each row below has a single fault. The string
  // `"interrupt"` is refused although the name is right, since a delivery must be an object; two
  // case keys give the same error kind and are told apart by the description.
  const std::string command = R"("command":{"abort":{}})";
  const std::string failure = R"("failure":{"cancelled":{}})";
  expectDecodingFailures<CommandFailed>({
      {"{" + command + "," + failure + "}", Kind::keyNotFound, "delivery"},
      {"{" + command + R"(,"delivery":"interrupt",)" + failure + "}", Kind::typeMismatch,
       "delivery"},
      {"{" + command + R"(,"delivery":{"interrupt":{},"passive":{}},)" + failure + "}",
       Kind::typeMismatch, "delivery", kKeyCountText},
      {"{" + command + R"(,"delivery":null,)" + failure + "}", Kind::valueNotFound, "delivery"},
      {R"({"delivery":{"enqueue":{}},)" + failure + "}", Kind::keyNotFound, "command"},
      {"{" + command + R"(,"delivery":{"enqueue":{}}})", Kind::keyNotFound, "failure"},
      {"{" + command + R"(,"delivery":{"enqueue":{}},"failure":{}})", Kind::typeMismatch,
       "failure", kKeyCountText},
  });
}

TEST(SessionFailed, EmptyOperationRoundTrips) {
  const SessionFailed payload{"", AgentFailure::cancelled()};
  const auto text = platform::dumpJson(platform::encode(payload));
  // An empty operation is still written and counts as present; a missing or null one is refused
  // below.
  EXPECT_EQ(text, R"({"operation":"","failure":{"cancelled":{}}})");
  EXPECT_EQ(decodeText<SessionFailed>(text), payload);
  // The literal is split because a raw string would keep `\xCC` as plain characters. The input
  // spells the accented letter as `e` plus a combining accent, the expected value as one code
  // point, and they must compare equal. `failure` coming first also shows that member order does
  // not matter when reading.
  EXPECT_EQ(decodeText<SessionFailed>(R"({"failure":{"cancelled":{}},"operation":"caf)"
                                      "e\xCC\x81\"}"),
            (SessionFailed{"caf\xC3\xA9", AgentFailure::cancelled()}));
  EXPECT_NE(payload, (SessionFailed{"open", AgentFailure::cancelled()}));
  expectDecodingFailures<SessionFailed>({
      {R"({"failure":{"cancelled":{}}})", Kind::keyNotFound, "operation"},
      {R"({"operation":null,"failure":{"cancelled":{}}})", Kind::valueNotFound, "operation"},
      {R"({"operation":1,"failure":{"cancelled":{}}})", Kind::typeMismatch, "operation"},
      {R"({"operation":"open"})", Kind::keyNotFound, "failure"},
  });
}

}  // namespace
}  // namespace brivel::agent
