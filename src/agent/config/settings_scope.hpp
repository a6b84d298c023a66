#pragma once

namespace brivel::agent {

/// Which settings file a change goes to: the global one or the current project's.
enum class SettingsScope { global, cwd };

}  // namespace brivel::agent
