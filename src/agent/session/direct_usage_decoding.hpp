#pragma once

#include <optional>

#include "agent/messages/usage.hpp"

namespace brivel::platform {
class JsonCursor;
}

namespace brivel::agent {

/// A usage object read straight from the text at `cursor`, as its full reader reads it: every
/// member once, nothing else. Nothing for anything else (a member missing, repeated or
/// unknown, a number that is no exact integer or double), so that the caller can hand the text
/// to the full reader, which gives the same value or the error the text deserves.
[[nodiscard]] std::optional<Usage> readUsageDirectly(platform::JsonCursor& cursor);

}  // namespace brivel::agent
