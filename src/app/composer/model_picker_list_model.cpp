/*
 * Flattens sectioned picker results into numbered entries for a Qt view, where an entry is a pair
 * of indexes into results_ and not a copy of a model. setResults() rebuilds those indexes, and the
 * other methods resolve an entry number through them on demand. The indexes are valid only for the
 * results_ they were built from, so the two are replaced together inside one model reset.
 */
#include "app/composer/model_picker_list_model.hpp"

namespace brivel::app {

void ModelPickerListModel::setResults(Results results) {
  beginResetModel();
  results_ = std::move(results);
  // Reads results_, since the parameter has just been moved from.
  favorites_ = {results_.favoriteKeys.begin(), results_.favoriteKeys.end()};
  entries_.clear();
  rowEntries_.clear();
  for (std::size_t section = 0; section < results_.sections.size(); ++section) {
    entries_.push_back({section, std::nullopt});
    const auto count = results_.sections[section].models.size();
    for (std::size_t model = 0; model < count; ++model) {
      // Taken before the push, so it is the model's own index: sections of 2 and 1 models give
      // five entries and rowEntries_ 1, 2, 4.
      rowEntries_.push_back(static_cast<int>(entries_.size()));
      entries_.push_back({section, model});
    }
  }
  endResetModel();
}

QString ModelPickerListModel::headerTitle(int entry) const {
  return QString::fromStdString(results_.sections[entryAt(entry).section].title);
}

ModelPickerRow ModelPickerListModel::row(int entry) const {
  const auto& model = modelAt(entryAt(entry));
  return {model, results_.selectedModel, results_.filterKind, model.matches(results_.selectedModel),
          favorites_.contains(model.id())};
}

bool ModelPickerListModel::isSelected(int entry) const {
  return modelAt(entryAt(entry)).matches(results_.selectedModel);
}

std::vector<QString> ModelPickerListModel::sectionTitles() const {
  std::vector<QString> titles;
  for (const auto& section : results_.sections)
    titles.push_back(QString::fromStdString(section.title));
  return titles;
}

int ModelPickerListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant ModelPickerListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) return {};
  const auto& entry = entryAt(index.row());
  if (!entry.model) return headerTitle(index.row());
  return QString::fromStdString(modelAt(entry).label);
}

Qt::ItemFlags ModelPickerListModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || isHeader(index.row())) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled;
}

// Needs a model entry: value() throws std::bad_optional_access for a header, so check isHeader()
// before row() or isSelected().
const runtime::AvailableModel& ModelPickerListModel::modelAt(const Entry& entry) const {
  return results_.sections[entry.section].models[entry.model.value()];
}

}  // namespace brivel::app
