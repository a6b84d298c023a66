#pragma once

#include <string>

#include "agent/tasks/process_record.hpp"

namespace brivel::agent {

/// The "<task-mailbox>" text that tells the model how a task ended; empty for a running
/// record. A success's output is read back with taskResultText.
[[nodiscard]] std::string taskCompletionText(const ProcessRecord& record);
/// What a success's output (the path of the task's output file) shows: "(no output)" for an
/// empty output; the file's text when it has at most 8192 bytes; else its first 1024
/// characters, its size and its path. A file that cannot be read shows the output itself.
/// At most a bounded prefix of a large file is read.
[[nodiscard]] std::string taskResultText(const std::string& output);

}  // namespace brivel::agent
