#pragma once

#include <QColor>

class QPalette;

namespace brivel::chat {

/// Light or dark, read from the palette's window colour (Qt 6.4 reports no colour scheme).
enum class Appearance { light, dark };

/// The transcript's colour roles.
enum class ChatColorRole {
  messageBody,
  userMessageBody,
  userBubbleFill,
  inlineCodeFill,
  codeBlockFill,
  separator,
  selection,
  messageStatusMutedText,
  messageStatusMutedRail,
  messageStatusWarningText,
  messageStatusWarningRail,
  messageStatusErrorText,
  messageStatusErrorRail,
  markdownTableHeaderFill,
  markdownTableGrid,
  dateSeparator,
  historyHole,
  branchLabel,
  toolHeader,
  toolError,
  toolBody,
  toolBodyRail,
  toolFullOutputLink,
  toolInlineActionSecondary,
  toolDiffAdded,
  toolDiffRemoved,
  diffAddedFill,
  diffRemovedFill,
  diffAddedAccent,
  diffRemovedAccent,
  diffContextAccent,
  diffLineNumber,
  diffCode,
  diffSkipped,
  mediaFill,
  mediaFailedFill,
  mediaStatus,
  mediaFailedStatus,
  mediaRetry,
  mediaCaption,
};

/// Resolves colour roles in an appearance at drawing time; layouts hold no colour, so switching
/// appearance needs no new layout. Pure functions, GUI thread.
struct ChatColors {
  [[nodiscard]] static Appearance appearanceOf(const QPalette& palette);
  [[nodiscard]] static QColor resolve(ChatColorRole role, Appearance appearance);
};

}  // namespace brivel::chat
