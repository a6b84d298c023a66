#pragma once

#include "chat/text/font_request.hpp"

class QFont;

namespace brivel::chat {

/// The platform font a request names, at its pixel size. Fonts are per thread: call it on the
/// thread that uses the font.
[[nodiscard]] QFont qtFont(const FontRequest& request);

}  // namespace brivel::chat
