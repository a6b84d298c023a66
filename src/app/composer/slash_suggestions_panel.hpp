#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "app_runtime/sessions/slash_command.hpp"

namespace brivel::app {

/// The matching slash commands, floated just above the composer card: "/name", the summary on
/// one line and "⏎" for a command that takes arguments, the highlighted row in the accent
/// colour. It never takes the focus, so typing stays in the editor. Main thread only.
class SlashSuggestionsPanel : public QWidget {
 public:
  static constexpr int kRowHeight = 28;
  static constexpr int kVerticalPadding = 4;

  explicit SlashSuggestionsPanel(QWidget* parent = nullptr);

  void setSuggestions(std::vector<runtime::SlashCommand> suggestions, int selectedIndex);
  void setOnPick(std::function<void(const runtime::SlashCommand&)> onPick) { onPick_ = std::move(onPick); }
  [[nodiscard]] const std::vector<runtime::SlashCommand>& suggestions() const noexcept { return suggestions_; }
  [[nodiscard]] int selectedIndex() const noexcept { return selectedIndex_; }
  /// The height for the current rows.
  [[nodiscard]] int panelHeight() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::vector<runtime::SlashCommand> suggestions_;
  int selectedIndex_ = 0;
  std::function<void(const runtime::SlashCommand&)> onPick_;
};

}  // namespace brivel::app
