#pragma once

#include <QListView>
#include <QRect>
#include <functional>
#include <optional>
#include <vector>

#include "app/composer/model_picker_list_model.hpp"
#include "app/composer/model_picker_row.hpp"
#include "app_runtime/models/available_model.hpp"
#include "app_runtime/models/route_option.hpp"

namespace brivel::app {

/// The model picker's results: section headers and model rows in one scrolling list that
/// draws only the entries on screen, so a keystroke costs the same whether it leaves ten
/// models or thousands. A click on a row picks its model and a click on its star marks it;
/// the popover moves the keyboard highlight, since its search field keeps the focus. Main
/// thread only.
class ModelPickerResults : public QListView {
 public:
  struct Actions {
    std::function<void(const runtime::AvailableModel&)> onToggleFavorite;
    std::function<void(const runtime::AvailableModel&, std::optional<runtime::RouteOption>)>
        onSelect;
  };

  ModelPickerResults(Actions actions, QWidget* parent);

  /// Shows `results` from the top, with the current choice highlighted, else the first row.
  void setResults(ModelPickerListModel::Results results);

  /// The number of model rows, section headers left out.
  [[nodiscard]] int rowCount() const { return static_cast<int>(list_->rowEntries().size()); }
  [[nodiscard]] ModelPickerRow row(int row) const;
  /// Where a row is drawn, in the viewport's coordinates (scrolled out of view included).
  [[nodiscard]] QRect rowRect(int row) const;
  [[nodiscard]] QRect starRect(int row) const;
  [[nodiscard]] std::vector<QString> sectionTitles() const { return list_->sectionTitles(); }
  /// The row that Return picks; -1 while there is none.
  [[nodiscard]] int highlightedRow() const noexcept { return highlighted_; }

  /// Moves the highlight by `step` rows, stopping at the ends, and scrolls it into view.
  void moveHighlight(int step);
  /// Picks the highlighted row's model, as a click on it would.
  void selectHighlighted();

 protected:
  bool viewportEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  class RowDelegate;

  /// The entry (header or row) of the list at `entry`, without the spacing around it.
  [[nodiscard]] QRect entryRect(int entry) const;
  /// The model row entry under `position`; -1 over a header, a gap or nothing.
  [[nodiscard]] int rowEntryAt(QPoint position) const;
  [[nodiscard]] QRect entryStarRect(int entry) const;
  [[nodiscard]] bool isOverStar(int entry, QPoint position) const;
  [[nodiscard]] ModelPickerRow::Look lookOf(int entry) const;
  void setHoveredStar(int entry);
  void updateEntry(int entry);
  void select(int entry);

  Actions actions_;
  ModelPickerListModel* list_;
  RowDelegate* delegate_;
  int highlighted_ = -1;
  /// Entries, not rows: what the pointer is over or pressed on.
  int hoveredStar_ = -1;
  int pressed_ = -1;
  bool isPressOnStar_ = false;
};

}  // namespace brivel::app
