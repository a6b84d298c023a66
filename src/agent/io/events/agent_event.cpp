/*
 * Turns events into case-keyed JSON and back, compares them, and decides which cases are durable.
 * The name array, the decoder table and the alternatives of Payload are all indexed by the numeric
 * value of Case, so their orders must agree. Writing goes through visitPayload, which recovers the
 * type of the type-erased payload; reading finds the name's index and runs the decoder there,
 * whose result the AgentEvent constructor moves into shared storage.
 */
#include "agent/io/events/agent_event.hpp"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using Case = AgentEvent::Case;

// Indexed by Case, in declaration order.
constexpr std::array<std::string_view, AgentEvent::kCaseCount> kAgentEventCaseNames = {
    "turnStarted",
    "turnEnded",
    "turnSettled",
    "branchChanged",
    "prompted",
    "mailbox",
    "llmCallStarted",
    "llmCallCompleted",
    "llmCallFailed",
    "contentDelta",
    "contentCompleted",
    "reasoningDelta",
    "reasoningCompleted",
    "toolCallStarted",
    "toolCallDelta",
    "toolCallCompleted",
    "toolCallExecutionUpdated",
    "toolCallExecutionCompleted",
    "compactStarted",
    "compactDelta",
    "compactCompleted",
    "compactFailed",
    "modelChanged",
    "reasoningChanged",
    "toolsChanged",
    "resourceDiagnosticsUpdated",
    "commandFailed",
    "sessionFailed",
};

using PayloadDecoder = AgentEvent::Payload (*)(const platform::CaseKeyedMember&);

template <std::size_t Index>
AgentEvent::Payload decodeCase(const platform::CaseKeyedMember& member) {
  using Payload = std::variant_alternative_t<Index, AgentEvent::Payload>;
  // turnSettled reads nothing from its object, so any object, empty or not, is accepted.
  if constexpr (std::is_same_v<Payload, AgentEvent::TurnSettled>) {
    return AgentEvent::Payload(std::in_place_index<Index>);
  } else {
    return AgentEvent::Payload(std::in_place_index<Index>,
                               platform::requiredPayload<Payload>(member));
  }
}

template <std::size_t... Indexes>
constexpr std::array<PayloadDecoder, sizeof...(Indexes)> makeDecoders(
    std::index_sequence<Indexes...> /*indexes*/) {
  // Expands to one decodeCase instantiation per index, so that a case known only at run time can
  // pick its decoder by subscript.
  return {&decodeCase<Indexes>...};
}

// Indexed by Case, like kAgentEventCaseNames.
constexpr auto kDecoders = makeDecoders(std::make_index_sequence<AgentEvent::kCaseCount>{});

// Calls `visitor` with the event's payload, typed by its case.
template <class Visitor, std::size_t... Indexes>
void visitPayloadAt(const AgentEvent& event, const Visitor& visitor,
                    std::index_sequence<Indexes...> /*indexes*/) {
  // The fold tries the indexes in order and stops at the first match, since `||` short-circuits
  // once the comma expression yields true. The matched index names the event's own payload type,
  // so getIf is not null there.
  const auto index = static_cast<std::size_t>(event.which());
  (void)((index == Indexes &&
          (visitor(*event.getIf<std::variant_alternative_t<Indexes, AgentEvent::Payload>>()),
           true)) ||
         ...);
}

template <class Visitor>
void visitPayload(const AgentEvent& event, const Visitor& visitor) {
  visitPayloadAt(event, visitor, std::make_index_sequence<AgentEvent::kCaseCount>{});
}

}  // namespace

bool AgentEvent::isDurable(Case eventCase) noexcept {
  // Without a default label, compilers can warn when a new Case is missing here; the final return
  // serves values outside the enumerators.
  switch (eventCase) {
    case Case::turnEnded:
    case Case::prompted:
    case Case::mailbox:
    case Case::llmCallCompleted:
    case Case::llmCallFailed:
    case Case::contentCompleted:
    case Case::reasoningCompleted:
    case Case::toolCallCompleted:
    case Case::toolCallExecutionCompleted:
    case Case::compactCompleted:
    case Case::compactFailed:
    case Case::modelChanged:
    case Case::reasoningChanged:
    case Case::toolsChanged:
    case Case::commandFailed:
    case Case::sessionFailed:
      return true;
    case Case::turnStarted:
    case Case::turnSettled:
    case Case::branchChanged:
    case Case::llmCallStarted:
    case Case::contentDelta:
    case Case::reasoningDelta:
    case Case::toolCallStarted:
    case Case::toolCallDelta:
    case Case::toolCallExecutionUpdated:
    case Case::compactStarted:
    case Case::compactDelta:
    case Case::resourceDiagnosticsUpdated:
      return false;
  }
  return false;
}

std::string_view toString(AgentEvent::Case eventCase) {
  return kAgentEventCaseNames[static_cast<std::size_t>(eventCase)];
}

AgentEvent::AgentEvent(Payload payload) {
  // Moving out one alternative selects the templated constructor, whose constraint excludes
  // Payload itself, so this does not call itself again. That constructor derives the case and
  // allocates for the alternative alone.
  std::visit([this](auto& alternative) { *this = AgentEvent(std::move(alternative)); }, payload);
}

bool AgentEvent::operator==(const AgentEvent& other) const {
  if (case_ != other.case_) return false;
  // Copies of one event share a pointer, so they compare equal without a look at the contents; two
  // turnSettled events match here too, both being null.
  if (payload_ == other.payload_) return true;
  bool isEqual = false;
  visitPayload(*this, [&](const auto& payload) {
    isEqual = payload == *other.getIf<std::decay_t<decltype(payload)>>();
  });
  return isEqual;
}

void to_json(Json& json, const AgentEvent& event) {
  const auto name = toString(event.which());
  visitPayload(event, [&json, name](const auto& payload) {
    using Payload = std::decay_t<decltype(payload)>;
    if constexpr (std::is_same_v<Payload, AgentEvent::TurnSettled>) {
      json = platform::encodeCaseKeyed(name);
    } else {
      json = platform::encodePayload(name, payload);
    }
  });
}

const AgentEvent::TurnSettled& AgentEvent::turnSettledPayload() noexcept {
  // getIf must return a non-null pointer for turnSettled although payload_ is null, so all such
  // events lend out this one instance.
  static const TurnSettled payload;
  return payload;
}

void from_json(const Json& json, AgentEvent& event) {
  const auto member = platform::decodeCaseKeyed(json, kAgentEventCaseNames);
  for (std::size_t index = 0; index < kAgentEventCaseNames.size(); ++index) {
    if (kAgentEventCaseNames[index] == member.name) {
      // For example, "turnEnded" is found at index 1, so decodeCase<1> builds a TurnEnded. A
      // decoder that throws leaves `event` as it was.
      event = AgentEvent(kDecoders[index](member));
      return;
    }
  }
}

}  // namespace brivel::agent
