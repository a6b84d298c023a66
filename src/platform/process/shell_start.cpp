/*
 * Works out after a failed start which error to report, since the errno alone does not tell a bad
 * working directory from a bad shell. Shortages are sorted out first, as they concern neither.
 */
#include "platform/process/shell_start.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process/child_process_error.hpp"

namespace brivel::platform {

void throwStartFailure(const ChildProcessOptions& options, int error) {
  if (error == EAGAIN || error == ENOMEM || error == EMFILE || error == ENFILE) {
    throw ChildProcessError::resourceUnavailable("starting a process", error);
  }
  if (!options.workingDirectory.empty()) {
    const char* directory = options.workingDirectory.c_str();
    struct stat info {};
    // The directory is examined afresh, so the error carries the errno found here, not the one
    // from the start.
    if (::stat(directory, &info) != 0) {
      throw ChildProcessError::workingDirectoryUnavailable(options.workingDirectory, errno);
    }
    if (!S_ISDIR(info.st_mode)) {
      throw ChildProcessError::workingDirectoryUnavailable(options.workingDirectory, ENOTDIR);
    }
    if (::access(directory, X_OK) != 0) {
      throw ChildProcessError::workingDirectoryUnavailable(options.workingDirectory, errno);
    }
  }
  throw ChildProcessError::shellUnavailable(options.shell, error);
}

}  // namespace brivel::platform
