#pragma once

#include "platform/file/file_descriptor.hpp"

namespace brivel::platform {

/// The two ends of one pipe between ChildProcess and a command. Both are close-on-exec from
/// their creation, so no child started by another thread inherits them, and neither is 0, 1
/// or 2, so a child's dup2 onto those numbers never overwrites one of them. The read end does
/// not block.
struct Pipe {
  FileDescriptor readEnd;
  FileDescriptor writeEnd;

  /// Throws ChildProcessError (resourceUnavailable) when the system refuses.
  static Pipe create();
};

}  // namespace brivel::platform
