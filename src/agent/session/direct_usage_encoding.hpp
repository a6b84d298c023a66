#pragma once

#include <string>

#include "agent/messages/usage.hpp"

namespace brivel::agent {

/// Appends the stored form of `usage` to `out`, the bytes its JSON document gives, written
/// straight from its fields: every reply and every model call stores one. Throws
/// JsonEncodingError for a non-finite amount.
void appendUsageDirectly(std::string& out, const Usage& usage);

}  // namespace brivel::agent
