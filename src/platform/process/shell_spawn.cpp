/*
 * Turns the options into the argument and environment arrays an exec takes, then starts the shell
 * either directly or through a host. Neither start function checks the options itself, so
 * checkSpawnable has to run before them. Both ways build the same command line: the launcher's
 * arguments, the absolute shell path, the flag and the command.
 */
#include "platform/process/shell_spawn.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file/file_descriptor.hpp"
#include "platform/process/child_host.hpp"
#include "platform/process/child_process_error.hpp"
#include "platform/process/shell_start.hpp"

namespace brivel::platform {

namespace {

// The exec reads each text up to its first NUL, so a longer one would be cut short without any
// error.
void requireNoNul(std::string_view text, std::string_view what) {
  if (text.find('\0') != std::string_view::npos) {
    throw ChildProcessError::invalidArgument(std::string(what) + " contains a NUL byte");
  }
}

// The inherited environment less the withheld variables, with the overrides set over it, as
// "NAME=value" entries.
std::vector<std::string> buildEnvironment(const ChildProcessOptions& options) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // An entry without "=" counts as a name with an empty value. "PATH=/bin" splits at 4 and its
    // value starts at 5; "FOO" gives 3, and the second min keeps the value's start at 3 rather
    // than past the end.
    const auto separator = std::min(text.find('='), text.size());
    const auto name = text.substr(0, separator);
    // Overridden names are dropped here so that none appears twice. The withholding test never
    // sees them, so an override is passed on even for a name it would withhold.
    if (options.environmentOverrides.contains(std::string(name))) continue;
    if (options.withholdsVariable &&
        options.withholdsVariable(name, text.substr(std::min(separator + 1, text.size())))) {
      continue;
    }
    entries.emplace_back(text);
  }
  for (const auto& [name, value] : options.environmentOverrides) {
    entries.push_back(name + "=" + value);
  }
  return entries;
}

// The child changes its directory before the exec, so a relative shell path must not depend
// on it.
std::string absoluteShell(const std::string& shell) {
  if (shell.starts_with('/')) return shell;
  return std::filesystem::absolute(shell).string();
}

// With a launcher, its first entry is the program that gets executed, and the shell, flag and
// command follow as that program's own arguments.
std::vector<std::string> shellArguments(const ChildProcessOptions& options) {
  std::vector<std::string> arguments = options.launcher;
  arguments.push_back(absoluteShell(options.shell));
  arguments.push_back("-c");
  arguments.push_back(options.command);
  return arguments;
}

// The strings are only read: the exec copies them.
char* pointerTo(const std::string& text) { return const_cast<char*>(text.c_str()); }

}  // namespace

void checkSpawnable(const ChildProcessOptions& options) {
  requireNoNul(options.shell, "the shell path");
  requireNoNul(options.command, "the command");
  requireNoNul(options.workingDirectory, "the working directory");
  for (const auto& argument : options.launcher) requireNoNul(argument, "a launcher argument");
  if (options.shell.empty()) throw ChildProcessError::invalidArgument("the shell path is empty");
  // A name with "=" would be split in the wrong place: "A=B" set to "c" becomes "A=B=c", which
  // reads as A holding "B=c".
  for (const auto& [name, value] : options.environmentOverrides) {
    if (name.empty() || name.find('=') != std::string::npos) {
      throw ChildProcessError::invalidArgument(
          "an environment variable name is empty or contains \"=\"");
    }
    requireNoNul(name, "an environment variable name");
    requireNoNul(value, "an environment variable value");
  }
}

StartedShell spawnShell(const ChildProcessOptions& options, int standardOutput, int standardError) {
  // The options' own texts are handed over in place: a start copies nothing it need not.
  const std::string shell = absoluteShell(options.shell);
  std::vector<char*> arguments;
  // Four more than the launcher: shell, flag, command and the closing null.
  arguments.reserve(options.launcher.size() + 4);
  for (const auto& argument : options.launcher) arguments.push_back(pointerTo(argument));
  static constexpr char kCommandFlag[] = "-c";
  arguments.push_back(pointerTo(shell));
  arguments.push_back(const_cast<char*>(kCommandFlag));
  arguments.push_back(pointerTo(options.command));
  arguments.push_back(nullptr);
  if (options.environmentOverrides.empty() && !options.withholdsVariable) {
    // Unchanged, the inherited environment is passed as it is.
    return startShell(options, arguments.data(), environ, standardOutput, standardError);
  }
  // The pointers below point into these strings, so the vector must not change once they are taken
  // and must live until startShell returns, by which time the exec has copied them.
  auto environment = buildEnvironment(options);
  std::vector<char*> environmentPointers;
  environmentPointers.reserve(environment.size() + 1);
  for (const auto& entry : environment) environmentPointers.push_back(pointerTo(entry));
  environmentPointers.push_back(nullptr);
  return startShell(options, arguments.data(), environmentPointers.data(), standardOutput,
                    standardError);
}

// The command owns copies of its texts here, and the environment is built even when nothing in it
// changes, because the host takes it as a list.
FileDescriptor startHostedShell(const ChildProcessOptions& options, int standardOutput,
                                int standardError) {
  return options.host->start(HostedCommand{shellArguments(options), buildEnvironment(options),
                                           options.workingDirectory, standardOutput,
                                           standardError});
}

}  // namespace brivel::platform
