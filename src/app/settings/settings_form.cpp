/*
 * Lays out a settings page as a column of titled panels inside a widget supplied by the caller.
 * Calls come in order: beginSection(), then the rows, then endSection(), and finish() once at the
 * end. `rows_` points at the open section's panel in between.
 */
#include "app/settings/settings_form.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/platform/tokens.hpp"
#include "app/settings/settings_style.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

/// The rounded panel behind a section's rows.
class SectionPanel : public QFrame {
 public:
  explicit SectionPanel(QWidget* parent) : QFrame(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override { paintPanel(*this); }
};

}  // namespace

// Installs its layout on `owner`, which must not have one already.
SettingsForm::SettingsForm(QWidget* owner) : owner_(owner), column_(new QVBoxLayout(owner)) {
  column_->setContentsMargins(20, 16, 20, 20);
  column_->setSpacing(8);
}

void SettingsForm::beginSection(const QString& header, QWidget* trailing) {
  // A trailing widget gets a header line even when the header text is empty.
  if (!header.isEmpty() || trailing != nullptr) {
    auto* line = new QHBoxLayout;
    line->addWidget(plainLabel(header, kBodyPixelSize, QFont::DemiBold, owner_));
    line->addStretch(1);
    if (trailing != nullptr) line->addWidget(trailing);
    column_->addLayout(line);
  }
  auto* panel = new SectionPanel(owner_);
  rows_ = new QVBoxLayout(panel);
  rows_->setContentsMargins(14, 8, 14, 8);
  rows_->setSpacing(8);
  column_->addWidget(panel);
}

void SettingsForm::addLabelledRow(const QString& label, QWidget* value) {
  auto* row = new QHBoxLayout;
  row->addWidget(plainLabel(label, kBodyPixelSize, QFont::Normal, owner_));
  row->addStretch(1);
  row->addWidget(value, 0, Qt::AlignRight);
  rows_->addLayout(row);
}

void SettingsForm::addRow(QWidget* row) { rows_->addWidget(row); }

void SettingsForm::endSection(const QString& footer) {
  if (!footer.isEmpty()) {
    auto* label = plainLabel(footer, kCaptionPixelSize, QFont::Normal, owner_);
    label->setWordWrap(true);
    setTextColor(label, Tokens::Transcript::secondaryText(owner_->palette()));
    column_->addWidget(label);
  }
  column_->addSpacing(12);
  // No section is open from here on: addRow() and addLabelledRow() dereference `rows_`, so they
  // need another beginSection() first.
  rows_ = nullptr;
}

void SettingsForm::addWidget(QWidget* widget) { column_->addWidget(widget); }

// The stretch takes up the spare height, keeping the sections at the top.
void SettingsForm::finish() { column_->addStretch(1); }

}  // namespace brivel::app
