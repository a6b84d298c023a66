#pragma once

#include <QRect>
#include <QString>
#include <optional>

#include "app/platform/symbol_icon.hpp"
#include "app_runtime/models/available_model.hpp"
#include "app_runtime/models/model_selection.hpp"
#include "app_runtime/models/route_option.hpp"

class QPainter;
class QWidget;

namespace brivel::app {

/// One model of the picker's results: its name, a meta line, a checkmark when it is the
/// current choice, the badge of the route it shows and a favourite star. A plain value built
/// for the rows on screen only; the results list draws it and turns clicks on it into picks
/// and stars. Painting is main thread only.
struct ModelPickerRow {
  static constexpr int kHeight = 42;

  /// What the list, not the row, decides about its look.
  struct Look {
    bool isHighlighted = false;
    bool isStarHovered = false;
    bool isStarPressed = false;
  };

  runtime::AvailableModel model{};
  std::optional<runtime::ModelSelection> selectedModel{};
  std::optional<runtime::ModelRouteKind> filterKind{};
  bool isSelected = false;
  bool isFavorite = false;

  /// The route shown in the badge.
  [[nodiscard]] runtime::RouteOption shownRoute() const;
  /// The badge's symbol: the shown route's, as the route pill draws it.
  [[nodiscard]] Symbol badgeSymbol() const;
  [[nodiscard]] QString metaText() const;
  /// The row's tooltip, as plain text.
  [[nodiscard]] QString toolTip() const;
  [[nodiscard]] QString starToolTip() const;
  /// What a click hands on: the model's first route of the tab's kind, none on "All".
  [[nodiscard]] std::optional<runtime::RouteOption> routeToSelect() const;

  /// Where the star sits in a row of `width`, in the row's coordinates.
  [[nodiscard]] static QRect starRect(int width);
  /// Draws the row into (0, 0, width, kHeight) with `widget`'s palette and style.
  void paint(QPainter& painter, int width, const QWidget& widget, Look look) const;

  bool operator==(const ModelPickerRow&) const = default;
};

}  // namespace brivel::app
