#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/composer/model_picker_row.hpp"
#include "app_runtime/models/model_picker_section.hpp"
#include "app_runtime/models/model_route_kind.hpp"
#include "app_runtime/models/model_selection.hpp"

namespace brivel::app {

/// The model picker's results as one flat list for its list view: each section's header, then
/// its models. Rows are built only when asked for, so a result of thousands of models costs
/// one small entry each. Main thread only.
class ModelPickerListModel : public QAbstractListModel {
 public:
  /// One result of the picker's search and what its rows share.
  struct Results {
    std::vector<runtime::ModelPickerSection> sections;
    std::optional<runtime::ModelSelection> selectedModel;
    /// The kind of the route tab; none on "All".
    std::optional<runtime::ModelRouteKind> filterKind;
    std::vector<std::string> favoriteKeys;
  };

  using QAbstractListModel::QAbstractListModel;

  /// Replaces every entry.
  void setResults(Results results);

  [[nodiscard]] bool isHeader(int entry) const { return !entryAt(entry).model; }
  [[nodiscard]] QString headerTitle(int entry) const;
  /// The row of a model entry.
  [[nodiscard]] ModelPickerRow row(int entry) const;
  /// Whether a model entry is the current choice; cheaper than its row.
  [[nodiscard]] bool isSelected(int entry) const;
  /// The entries that hold models, top to bottom: a row's number is its place here.
  [[nodiscard]] const std::vector<int>& rowEntries() const noexcept { return rowEntries_; }
  [[nodiscard]] std::vector<QString> sectionTitles() const;

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  /// The shown name: the section's title or the model's label.
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  struct Entry {
    std::size_t section = 0;
    /// The model's place in its section; none for the section's header.
    std::optional<std::size_t> model;
  };

  [[nodiscard]] const Entry& entryAt(int entry) const {
    return entries_.at(static_cast<std::size_t>(entry));
  }
  [[nodiscard]] const runtime::AvailableModel& modelAt(const Entry& entry) const;

  Results results_;
  std::unordered_set<std::string> favorites_;
  std::vector<Entry> entries_;
  std::vector<int> rowEntries_;
};

}  // namespace brivel::app
