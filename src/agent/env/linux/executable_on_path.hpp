#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brivel::agent {

/// The absolute path of the first executable file `name` in the folders of the app's PATH (or
/// the usual ones where PATH is unset), as a shell would run it; relative folders are skipped,
/// as they would name a different file in each working folder. Absent where there is none.
[[nodiscard]] std::optional<std::string> executableOnPath(std::string_view name);

}  // namespace brivel::agent
