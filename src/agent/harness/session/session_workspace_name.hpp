#pragma once

#include <string>
#include <string_view>

namespace brivel::agent {

/// The directory name of one working directory's sessions under the library root. Every "/"
/// becomes "__", as in the familiar form /Users/user/proj -> __Users__user__proj, and the
/// characters that could make two paths meet are escaped: "_" as "_u", ":" as "_c", a leading
/// "." as "_d" (so no name is ".", ".." or the reserved ".trash"), and the empty path is "_e".
/// Every "_" starts a two-character escape, so distinct paths never share a name.
[[nodiscard]] std::string encodeWorkspaceName(std::string_view cwd);

}  // namespace brivel::agent
