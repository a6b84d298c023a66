/*
 * Turns the record of an ended task into the mailbox text for the model. The exit status picks the
 * layout: a success carries a result block, a failure its error text, a cancellation just the
 * header. A success's text goes through taskResultText, which tries it as a file path first and
 * otherwise shows it as it stands.
 */
#include "agent/tasks/task_completion_text.hpp"

#include <filesystem>
#include <system_error>

#include "agent/tasks/task_texts.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::agent {
namespace {

constexpr uint64_t kCompletionInlineLimit = 8192;
constexpr std::size_t kCompletionPreviewLimit = 1024;
// Enough bytes for the preview's characters even when each is a long cluster.
constexpr std::size_t kCompletionPreviewReadBytes = 64 * 1024;

std::string mailboxHeader(const ProcessRecord& record, const std::string& status) {
  return "<task-mailbox>\n<task-id>" + record.id + "</task-id>\n<summary>" + record.summary +
         "</summary>\n<status>" + status + "</status>\n";
}

}  // namespace

std::string taskResultText(const std::string& output) {
  if (output.empty()) return "(no output)";
  std::error_code error;
  const std::filesystem::path path(output);
  // The error_code overload answers false for a missing path instead of throwing, so an output
  // that is plain text falls through unchanged.
  if (!std::filesystem::is_regular_file(path, error)) return output;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return output;
  if (size <= kCompletionInlineLimit) return readFilePrefix(output, kCompletionInlineLimit);
  // 64 KiB over 1024 characters leaves 64 bytes for each. A file of 8192 bytes was returned whole
  // above; one of 8193 gets here.
  const auto text = readFilePrefix(output, kCompletionPreviewReadBytes);
  return std::string(platform::prefixGraphemes(text, kCompletionPreviewLimit)) +
         "\n\xE2\x80\xA6[output truncated, " + formatMebibytes(size) +
         " MB total]\n<output_file>" + output + "</output_file>";
}

std::string taskCompletionText(const ProcessRecord& record) {
  if (!record.exitStatus) return {};
  switch (record.exitStatus->kind()) {
    case ExitStatus::Case::success:
      return mailboxHeader(record, "completed") + "<result>\n" +
             taskResultText(record.exitStatus->text()) + "\n</result>\n</task-mailbox>";
    case ExitStatus::Case::failure:
      return mailboxHeader(record, "failed") + "<error>" + record.exitStatus->text() +
             "</error>\n</task-mailbox>";
    case ExitStatus::Case::cancelled:
      return mailboxHeader(record, "cancelled") + "</task-mailbox>";
  }
  return {};
}

}  // namespace brivel::agent
