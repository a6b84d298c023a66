#pragma once

#include <memory>
#include <optional>
#include <string>

#include "chat/cards/tool_body.hpp"
#include "chat/model/chat_activity_id.hpp"
#include "chat/model/chat_artifact.hpp"
#include "chat/text/text_layout.hpp"

namespace brivel::chat {

/// The state class of a tool call: pending, running, succeeded or failed, one to one.
enum class ToolStatusKind { pending, running, success, failure };

/// A measured tool card: everything its view needs to draw it without laying anything out (the
/// header's texts laid out, the body as laid-out text or a parsed diff, the heights, the action
/// labels and the artifact the card opens). Made on the render engine's thread, then immutable
/// and shared with the GUI thread; the engine compares it with the previous frame's to decide
/// whether the row changed.
struct ToolContent {
  ChatActivityID activityID;
  std::string verb;
  std::optional<std::string> target;
  std::string statusText;
  ToolStatusKind statusKind = ToolStatusKind::running;
  bool isExpanded = false;
  bool showsBodyRail = false;
  TextLayout headerVerbLayout;
  std::optional<TextLayout> headerTargetLayout;
  std::optional<TextLayout> headerStatusLayout;
  std::optional<ToolBody> body;
  /// The body's height capped at the preview height; 0 without a body.
  double bodyDisplayHeight = 0;
  /// The body is taller than it is shown; its layout may then stop a line below the preview.
  bool isBodyTruncated = false;
  /// "Show full output", when the body is cut and there is an artifact to open.
  std::optional<TextLayout> fullOutputLayout;
  /// "Collapse", when the body is cut.
  std::optional<TextLayout> collapseLayout;
  /// The call's whole output or change, shared rather than copied: it may hold megabytes.
  std::shared_ptr<const ChatArtifact> artifact;
  double cardHeight = 0;

  /// Field by field; the artifact by its value.
  bool operator==(const ToolContent& other) const;
};

}  // namespace brivel::chat
