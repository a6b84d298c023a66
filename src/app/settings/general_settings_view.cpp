/*
 * Fills a read-only form once, in the constructor, from the home folder and version details passed
 * in. Each section is begun, given its rows and ended before the next, and the form is finished
 * last. Nothing is kept for later updates, so the values stay as they were at construction.
 */
#include "app/settings/general_settings_view.hpp"

#include <QLabel>

#include "app/core/desktop_workspace_defaults.hpp"
#include "app/platform/tokens.hpp"
#include "app/settings/settings_form.hpp"
#include "app/settings/settings_style.hpp"
#include "app/windows/elided_label.hpp"
#include "app/windows/label_style.hpp"

namespace brivel::app {
namespace {

constexpr auto kMissingValue = "—";

// Only an absent value becomes the dash; a present but empty string gives a blank label. The name
// is the object name by which the label can be found.
QLabel* valueLabel(const std::optional<std::string>& text, const char* name, QWidget* parent) {
  auto* label = plainLabel(QString::fromStdString(text.value_or(kMissingValue)), kBodyPixelSize,
                           QFont::Normal, parent);
  label->setObjectName(name);
  setTextColor(label, Tokens::Transcript::secondaryText(parent->palette()));
  return label;
}

}  // namespace

GeneralSettingsView::GeneralSettingsView(const std::filesystem::path& home,
                                         const AppVersionInfo& versionInfo, QWidget* parent)
    : QWidget(parent) {
  SettingsForm form(this);
  form.beginSection(QStringLiteral("Workspace"));
  // Shortening in the middle keeps both the start of the path and its last folder readable.
  auto* path = new ElidedLabel(Qt::ElideMiddle, this);
  path->setObjectName("workspacePath");
  path->setFont(chromeFont(kBodyPixelSize, QFont::Normal));
  path->setFullText(QString::fromStdString(DesktopWorkspaceDefaults::defaultWorkspacePath(home)));
  path->setTextInteractionFlags(Qt::TextSelectableByMouse);
  path->setMinimumWidth(0);
  setTextColor(path, Tokens::Transcript::secondaryText(palette()));
  form.addLabelledRow(QStringLiteral("Default Workspace"), path);
  form.endSection(
      QStringLiteral("New sessions start here unless you point them at a different folder."));
  form.beginSection(QStringLiteral("About"));
  form.addLabelledRow(QStringLiteral("Version"), valueLabel(versionInfo.version, "version", this));
  form.addLabelledRow(QStringLiteral("Build"), valueLabel(versionInfo.build, "build", this));
  form.endSection();
  form.finish();
}

}  // namespace brivel::app
