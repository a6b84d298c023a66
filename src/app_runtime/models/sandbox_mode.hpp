#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/json_fwd.hpp"

namespace brivel::runtime {

/// How a session's commands may touch the machine: without restriction, or confined to
/// writing under the workspace and the temporary directories with no network. Stored as
/// "full-access" or "sandbox".
enum class SandboxMode { fullAccess, sandbox };

/// Every mode, in the order the composer lists them.
inline constexpr std::array<SandboxMode, 2> kAllSandboxModes = {SandboxMode::fullAccess,
                                                                SandboxMode::sandbox};

/// "full-access", "sandbox".
[[nodiscard]] std::string_view toString(SandboxMode mode);
/// The mode whose stored text is exactly `text`; none for any other text.
[[nodiscard]] std::optional<SandboxMode> sandboxModeFromString(std::string_view text);
/// "Full Access", "Sandbox".
[[nodiscard]] std::string_view label(SandboxMode mode);
/// "No restrictions", "Writes limited to working dir, no network".
[[nodiscard]] std::string_view subtitle(SandboxMode mode);
/// The modes the composer offers: `sandbox` only when `canConfineCommands` (the execution
/// environment's check that confinement works on this machine), since offering a mode that
/// is not enforced would tell the user a lie.
[[nodiscard]] std::vector<SandboxMode> offeredSandboxModes(bool canConfineCommands);

void to_json(Json& json, SandboxMode mode);
void from_json(const Json& json, SandboxMode& mode);

}  // namespace brivel::runtime
