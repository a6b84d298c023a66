#pragma once

class QColor;
class QIcon;

namespace brivel::app {

/// The few symbols the window chrome shows, drawn as line art in a given colour so they follow
/// the palette like the text beside them.
enum class Symbol {
  copy,
  close,
  warning,
  openWindow,
  house,
  folder,
  folderPlus,
  checkmark,
  compose,
  pin,
  gear,
  chevronRight,
  chevronDown,
  magnifyingGlass,
  bubbles,
  paperclip,
  brain,
  shield,
  bubble,
  cloud,
  swap,
  bolt,
  terminal
};

/// `symbol` at `size` logical pixels square, sharp at the screen's pixel ratio.
[[nodiscard]] QIcon symbolIcon(Symbol symbol, const QColor& color, int size);

}  // namespace brivel::app
