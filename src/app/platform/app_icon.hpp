#pragma once

class QIcon;

namespace brivel::app {

/// The app's own icon (a speech bubble with a spark on a blue-violet tile), built into the
/// program. The windows show it; the desktop entry names the same picture, which
/// scripts/register-desktop-entry installs into the user's icon theme.
[[nodiscard]] QIcon appIcon();

}  // namespace brivel::app
