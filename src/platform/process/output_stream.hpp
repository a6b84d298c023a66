#pragma once

namespace brivel::platform {

/// Which of a child's output streams a chunk of output came from.
enum class OutputStream { standardOutput, standardError };

}  // namespace brivel::platform
