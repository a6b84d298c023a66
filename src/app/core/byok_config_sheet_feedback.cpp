/*
 * Writes a feedback to a stream as kind(message).
 */
#include "app/core/byok_config_sheet_feedback.hpp"

#include <ostream>

namespace brivel::app {

std::ostream& operator<<(std::ostream& stream, const BYOKConfigSheetFeedback& feedback) {
  // Indexed by Kind's value, so the order must match the enum's.
  constexpr const char* kNames[] = {"valid", "invalid", "unverified", "verifying"};
  return stream << kNames[static_cast<int>(feedback.kind)] << "(" << feedback.message << ")";
}

}  // namespace brivel::app
