/*
 * Builds a display name from an e-mail address by splitting it, lowering the piece and
 * capitalising it in place, so "TEAM desk@host" becomes "Team Desk".
 */
#include "app/settings/account_identity.hpp"

#include <QString>
#include <QStringList>

namespace brivel::app {

std::string identityTitle(const std::optional<runtime::MeUserDTO>& user) {
  if (!user || !user->email) return "Brivel";
  // Skipping empty pieces makes "@host" yield "Host", while "@" alone leaves no piece.
  const auto pieces = QString::fromStdString(*user->email).split('@', Qt::SkipEmptyParts);
  if (pieces.isEmpty()) return "Brivel";
  QString title = pieces.front().toLower();
  bool isWordStart = true;
  for (auto& character : title) {
    if (character.isSpace()) {
      isWordStart = true;
      continue;
    }
    if (isWordStart) character = character.toUpper();
    isWordStart = false;
  }
  return title.toStdString();
}

}  // namespace brivel::app
