#pragma once

#include <optional>
#include <string_view>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// How a command is scheduled against the work the agent is already doing. Travels beside a
/// command, never inside it. Coded case-keyed (`{"interrupt":{}}`), never as a bare string;
/// hashes like any enumeration, consistently with its equality.
enum class CommandDelivery { interrupt, enqueue, passive };

[[nodiscard]] std::string_view toString(CommandDelivery delivery);
/// The delivery whose case name is exactly `text`; none for any other text.
[[nodiscard]] std::optional<CommandDelivery> commandDeliveryFromString(std::string_view text);

void to_json(Json& json, CommandDelivery delivery);
void from_json(const Json& json, CommandDelivery& delivery);

}  // namespace brivel::agent
