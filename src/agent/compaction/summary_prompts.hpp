/*
 * Holds the wording of summary requests as compile-time constants, which the model sees literally.
 * The texts rely on how a request is laid out: the compaction instructions speak of messages
 * above, so the transcript has to come before them, and the update instructions expect the old
 * summary in previous-summary tags. The first and the update instructions share their section
 * headings, so that a summary made with one can be updated with the other; a heading changed in
 * one has to change in both. The branch format leaves out the critical context section, and the
 * split turn's prefix has a format of its own.
 */
#pragma once

#include <string_view>

namespace brivel::agent {

// The fixed texts of summary requests.

/// The system prompt of every summary request, compaction and branch summary alike.
inline constexpr std::string_view kSummarizationSystemPrompt =
    "You are a context summarization assistant. Your task is to read a transcript between a "
    "user and an AI coding assistant, then produce a structured summary following the exact "
    "format specified.\n\nDo NOT continue the transcript. Do NOT respond to any questions in "
    "the transcript. ONLY output the structured summary.";

/// The instructions of a first compaction summary.
inline constexpr std::string_view kSummarizationPrompt =
    "The messages above are a transcript to summarize. Create a structured context checkpoint "
    "summary that another LLM will use to continue the work.\n\nUse this EXACT format:\n\n"
    "## Goal\n[What is the user trying to accomplish? Can be multiple items if the session "
    "covers different tasks.]\n\n## Constraints & Preferences\n- [Any constraints, "
    "preferences, or requirements mentioned by user]\n- [Or \"(none)\" if none were "
    "mentioned]\n\n## Progress\n### Done\n- [x] [Completed tasks/changes]\n\n### In Progress\n"
    "- [ ] [Current work]\n\n### Blocked\n- [Issues preventing progress, if any]\n\n"
    "## Key Decisions\n- **[Decision]**: [Brief rationale]\n\n## Next Steps\n1. [Ordered list "
    "of what should happen next]\n\n## Critical Context\n- [Any data, examples, or references "
    "needed to continue]\n- [Or \"(none)\" if not applicable]\n\nKeep each section concise. "
    "Preserve exact file paths, function names, and error messages.";

/// The instructions of a compaction summary that updates a previous one.
inline constexpr std::string_view kUpdateSummarizationPrompt =
    "The messages above are NEW transcript messages to incorporate into the existing summary "
    "provided in <previous-summary> tags.\n\nUpdate the existing structured summary with new "
    "information. RULES:\n- PRESERVE all existing information from the previous summary\n"
    "- ADD new progress, decisions, and context from the new messages\n- UPDATE the Progress "
    "section: move items from \"In Progress\" to \"Done\" when completed\n- UPDATE \"Next "
    "Steps\" based on what was accomplished\n- PRESERVE exact file paths, function names, and "
    "error messages\n- If something is no longer relevant, you may remove it\n\nUse this EXACT "
    "format:\n\n## Goal\n[Preserve existing goals, add new ones if the task expanded]\n\n"
    "## Constraints & Preferences\n- [Preserve existing, add new ones discovered]\n\n"
    "## Progress\n### Done\n- [x] [Include previously done items AND newly completed items]\n\n"
    "### In Progress\n- [ ] [Current work - update based on progress]\n\n### Blocked\n"
    "- [Current blockers - remove if resolved]\n\n## Key Decisions\n- **[Decision]**: [Brief "
    "rationale] (preserve all previous, add new)\n\n## Next Steps\n1. [Update based on current "
    "state]\n\n## Critical Context\n- [Preserve important context, add new if needed]\n\n"
    "Keep each section concise. Preserve exact file paths, function names, and error messages.";

/// The instructions of the summary of a split turn's beginning.
inline constexpr std::string_view kTurnPrefixSummarizationPrompt =
    "This is the PREFIX of a turn that was too large to keep. The SUFFIX (recent work) is "
    "retained.\n\nSummarize the prefix to provide context for the retained suffix:\n\n"
    "## Original Request\n[What did the user ask for in this turn?]\n\n## Early Progress\n"
    "- [Key decisions and work done in the prefix]\n\n## Context for Suffix\n- [Information "
    "needed to understand the retained recent work]\n\nBe concise. Focus on what's needed to "
    "understand the kept suffix.";

/// Opens a branch summary's text.
inline constexpr std::string_view kBranchSummaryPreamble =
    "The user explored a different transcript branch before returning here.\nSummary of that "
    "exploration:\n\n";

/// The standard instructions of a branch summary.
inline constexpr std::string_view kBranchSummaryPrompt =
    "Create a structured summary of this transcript branch for context when returning later.\n\n"
    "Use this EXACT format:\n\n## Goal\n[What was the user trying to accomplish in this "
    "branch?]\n\n## Constraints & Preferences\n- [Any constraints, preferences, or requirements "
    "mentioned]\n- [Or \"(none)\" if none were mentioned]\n\n## Progress\n### Done\n- [x] "
    "[Completed tasks/changes]\n\n### In Progress\n- [ ] [Work that was started but not "
    "finished]\n\n### Blocked\n- [Issues preventing progress, if any]\n\n## Key Decisions\n"
    "- **[Decision]**: [Brief rationale]\n\n## Next Steps\n1. [What should happen next to "
    "continue this work]\n\nKeep each section concise. Preserve exact file paths, function "
    "names, and error messages.";

// Joins extra instructions to a standard prompt. It brings its own blank line because the prompts
// above end without a line break, and it ends in a space so that the added text continues on the
// same line: a prompt ending in "error messages." is followed by an empty line and then
// "Additional focus: " with the text. Without any text to add it should be left out, or the prompt
// would end in an open label. As a string_view it can be appended to a std::string with +=.
inline constexpr std::string_view kAdditionalFocusLeadIn = "\n\nAdditional focus: ";

}  // namespace brivel::agent
