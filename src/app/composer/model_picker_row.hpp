#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "app_runtime/models/available_model.hpp"
#include "app_runtime/models/model_selection.hpp"

class QToolButton;

namespace brivel::app {

/// One model of the picker's results: its name, a meta line, a checkmark when it is the
/// current choice, the badge of the route it shows and a favourite star. It keeps no state
/// beyond its inputs and the keyboard highlight the popover gives it. Main thread only.
class ModelPickerRow : public QWidget {
 public:
  static constexpr int kHeight = 42;

  struct Inputs {
    runtime::AvailableModel model;
    std::optional<runtime::ModelSelection> selectedModel;
    std::optional<runtime::ModelRouteKind> filterKind;
    bool isSelected = false;
    bool isFavorite = false;
    std::function<void(const runtime::AvailableModel&)> onToggleFavorite;
    std::function<void(const runtime::AvailableModel&, std::optional<runtime::RouteOption>)> onSelect;
  };

  ModelPickerRow(Inputs inputs, QWidget* parent);

  [[nodiscard]] const runtime::AvailableModel& model() const noexcept { return inputs_.model; }
  [[nodiscard]] bool isSelected() const noexcept { return inputs_.isSelected; }
  [[nodiscard]] QToolButton* starButton() const noexcept { return star_; }
  /// The route shown in the badge.
  [[nodiscard]] const runtime::RouteOption& shownRoute() const noexcept { return shownRoute_; }
  [[nodiscard]] QString metaText() const;
  /// What a click does: the model on the tab's route, none on "All".
  void select();
  void setHighlighted(bool highlighted);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  [[nodiscard]] QRect badgeRect() const;

  Inputs inputs_;
  runtime::RouteOption shownRoute_;
  QToolButton* star_;
  bool highlighted_ = false;
};

}  // namespace brivel::app
