#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QWidget>

#include "app/core/artifact_display_text.hpp"
#include "app/windows/diff_line_colours.hpp"
#include "app/windows/emoji_pictures.hpp"
#include "chat/model/chat_artifact.hpp"

class QLabel;
class QPlainTextEdit;
class QToolButton;

namespace brivel::app {

class ElidedLabel;

/// The panel beside the transcript that shows one artifact: a header with the title, a style
/// badge, an optional subtitle, Copy and Close, then the read-only monospaced text, wrapped at
/// its width, with a diff's added, removed and elided lines coloured. The text is shown within the
/// transcript's bounds (ArtifactDisplayText); Copy, and a copy of a selection, take the content
/// itself.
class ArtifactSideSheet : public QWidget {
 public:
  explicit ArtifactSideSheet(QWidget* parent = nullptr);

  /// Shows `artifact`. The same id, content and style again keep the text, the selection and
  /// the scroll position; any change replaces the text and scrolls to the top-left corner.
  void setArtifact(const chat::ChatArtifact& artifact);
  [[nodiscard]] const std::optional<chat::ChatArtifact>& artifact() const noexcept {
    return artifact_;
  }
  void setOnClose(std::function<void()> onClose) { onClose_ = std::move(onClose); }

  /// Puts the raw content, nothing else, on the clipboard.
  void copyContent() const;

  [[nodiscard]] QPlainTextEdit* textView() const noexcept { return textView_; }
  [[nodiscard]] QToolButton* closeButton() const noexcept { return closeButton_; }
  [[nodiscard]] QToolButton* copyButton() const noexcept { return copyButton_; }
  [[nodiscard]] ElidedLabel* titleLabel() const noexcept { return title_; }
  [[nodiscard]] QLabel* subtitleLabel() const noexcept { return subtitle_; }
  [[nodiscard]] QLabel* badgeLabel() const noexcept { return badge_; }
  /// The pictures the colour emoji of the text are drawn from.
  [[nodiscard]] const EmojiPictures& emojiPictures() const noexcept { return emojiPictures_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void applyColors();
  void applyDiffColors();
  /// Colours the diff's lines on a screen that starts at `firstLine`.
  void colourLinesFrom(int firstLine);
  /// Keeps the shaped glyphs of the blocks numbered from `first` up to `end`, and lets go of
  /// those of the blocks that kept them before.
  void keepShapesOf(int first, int end);
  void scrollToTopLeft();

  std::optional<chat::ChatArtifact> artifact_;
  /// What the text view holds for `artifact_`.
  std::optional<ArtifactDisplayText> display_;
  std::function<void()> onClose_;
  EmojiPictures emojiPictures_;
  QWidget* header_ = nullptr;
  ElidedLabel* title_ = nullptr;
  QLabel* badge_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QToolButton* copyButton_ = nullptr;
  QToolButton* closeButton_ = nullptr;
  QPlainTextEdit* textView_ = nullptr;
  /// Colours a diff's added, removed and elided lines as they come on screen.
  DiffLineColours diffColours_;
  /// The blocks, from the first up to the end, whose layouts keep their shaped glyphs.
  std::pair<int, int> shapesKept_;
};

}  // namespace brivel::app
