#pragma once

#include <QFrame>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app_runtime/models/available_model.hpp"
#include "app_runtime/models/model_route_tab.hpp"
#include "app_runtime/models/model_selection.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace brivel::app {

class ModelPickerResults;

/// The model picker under the composer's model pill: route tabs, a search field and the
/// results in sections, or a message saying why there are none. It never changes the choice
/// or the favourites itself: it reports picks and stars to its owner. Up and Down move the
/// highlight, Return picks the highlighted row, Escape closes. Main thread only.
class ModelPickerPopover : public QFrame {
 public:
  static constexpr int kWidth = 400;
  static constexpr int kResultsHeight = 390;

  struct Inputs {
    std::vector<runtime::AvailableModel> models;
    std::optional<runtime::ModelSelection> selectedModel;
    std::vector<std::string> favoriteKeys;
    std::function<void(const runtime::AvailableModel&)> onToggleFavorite;
    std::function<void(const runtime::AvailableModel&, std::optional<runtime::RouteOption>)> onSelect;
    /// Opens the providers settings; without it the providers buttons are hidden.
    std::function<void()> onManageProviders;
  };

  ModelPickerPopover(Inputs inputs, QWidget* parent);

  /// Shows it under `anchor` (above where the window or the screen has no room) with the caret
  /// in the search.
  void popUp(QWidget* anchor);
  void setOnHidden(std::function<void()> onHidden) { onHidden_ = std::move(onHidden); }
  /// A new favourite list from the owner; the tab, the search and the focus stay.
  void setFavoriteKeys(std::vector<std::string> keys);
  /// A refreshed catalogue from the owner; the tab, the search and the focus stay.
  void setModels(std::vector<runtime::AvailableModel> models);
  /// A new selection from the owner (a composer seeded again); the rest stays.
  void setSelectedModel(std::optional<runtime::ModelSelection> selection);

  [[nodiscard]] runtime::ModelRouteTab routeTab() const noexcept { return routeTab_; }
  [[nodiscard]] QLineEdit* searchField() const noexcept { return search_; }
  [[nodiscard]] QToolButton* clearButton() const noexcept { return clear_; }
  [[nodiscard]] const std::vector<QPushButton*>& routeChips() const noexcept { return chips_; }
  /// The sections and rows shown; it holds none while the empty state shows.
  [[nodiscard]] ModelPickerResults* results() const noexcept { return results_; }
  [[nodiscard]] QLabel* emptyStateLabel() const noexcept { return emptyText_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void chooseTab(runtime::ModelRouteTab tab);
  void rebuild();
  void styleChips();

  Inputs inputs_;
  runtime::ModelRouteTab routeTab_ = runtime::ModelRouteTab::all;
  std::vector<QPushButton*> chips_;
  QLineEdit* search_;
  QToolButton* clear_;
  /// The models of the route tab: only a tab switch changes them, not a keystroke.
  std::vector<runtime::AvailableModel> tabModels_;
  ModelPickerResults* results_;
  QWidget* emptyState_;
  QLabel* emptyText_;
  std::function<void()> onHidden_;
  QPointer<QWidget> anchor_;
};

}  // namespace brivel::app
