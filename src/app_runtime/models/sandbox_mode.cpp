/*
 * Converts sandbox modes to and from their stored text and supplies the composer's wording and
 * choices. Reading JSON goes through the same text table as writing it, so a mode survives a round
 * trip.
 */
#include "app_runtime/models/sandbox_mode.hpp"

#include <string>

#include "platform/json_coding.hpp"

namespace brivel::runtime {

std::string_view toString(SandboxMode mode) {
  switch (mode) {
    case SandboxMode::fullAccess:
      return "full-access";
    case SandboxMode::sandbox:
      return "sandbox";
  }
  return "full-access";
}

std::optional<SandboxMode> sandboxModeFromString(std::string_view text) {
  // Comparing against toString() keeps one spelling for both directions; a mode left out of the
  // list could be written but not read back.
  for (const auto mode : kAllSandboxModes) {
    if (text == toString(mode)) return mode;
  }
  return std::nullopt;
}

std::string_view label(SandboxMode mode) {
  switch (mode) {
    case SandboxMode::fullAccess:
      return "Full Access";
    case SandboxMode::sandbox:
      return "Sandbox";
  }
  return "Full Access";
}

std::string_view subtitle(SandboxMode mode) {
  switch (mode) {
    case SandboxMode::fullAccess:
      return "No restrictions";
    case SandboxMode::sandbox:
      return "Writes limited to working dir, no network";
  }
  return "No restrictions";
}

std::vector<SandboxMode> offeredSandboxModes(bool canConfineCommands) {
  // The braces build the vector from the iterator pair, copying the whole list in its order.
  if (canConfineCommands) return {kAllSandboxModes.begin(), kAllSandboxModes.end()};
  return {SandboxMode::fullAccess};
}

void to_json(Json& json, SandboxMode mode) { json = std::string(toString(mode)); }

void from_json(const Json& json, SandboxMode& mode) {
  const auto text = platform::decodeString(json);
  const auto parsed = sandboxModeFromString(text);
  // The dereference below relies on this call not returning. `mode` is assigned last, so it keeps
  // its old value when decoding fails.
  if (!parsed) platform::throwUnknownCase("SandboxMode", text);
  mode = *parsed;
}

}  // namespace brivel::runtime
