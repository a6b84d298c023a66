#pragma once

#include <string>

namespace brivel::platform {

/// A random version-4 UUID in canonical lower-case text form
/// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"). Thread-safe.
[[nodiscard]] std::string newUuidV4();

}  // namespace brivel::platform
