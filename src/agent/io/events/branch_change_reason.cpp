/*
 * Turns a branch change reason into its raw text and back, and uses that text as its JSON form.
 * Both directions share one table, since parsing compares the input with what toString returns.
 */
#include "agent/io/events/branch_change_reason.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::agent {

std::string_view toString(BranchChangeReason reason) {
  switch (reason) {
    case BranchChangeReason::retry:
      return "retry";
    case BranchChangeReason::navigate:
      return "navigate";
    case BranchChangeReason::compact:
      return "compact";
    case BranchChangeReason::takeOver:
      return "takeOver";
  }
  // Reached only by a value outside the four enumerators, such as one made by a cast.
  return "retry";
}

std::optional<BranchChangeReason> branchChangeReasonFromString(std::string_view text) {
  // A new enumerator must join this list as well as the switch, or its text would be written but
  // not recognised on reading.
  for (const auto reason : {BranchChangeReason::retry, BranchChangeReason::navigate,
                            BranchChangeReason::compact, BranchChangeReason::takeOver}) {
    if (text == toString(reason)) return reason;
  }
  return std::nullopt;
}

void to_json(Json& json, BranchChangeReason reason) { json = std::string(toString(reason)); }

void from_json(const Json& json, BranchChangeReason& reason) {
  const auto text = platform::decodeString(json);
  const auto parsed = branchChangeReasonFromString(text);
  if (!parsed) platform::throwUnknownCase("BranchChangeReason", text);
  reason = *parsed;
}

}  // namespace brivel::agent
