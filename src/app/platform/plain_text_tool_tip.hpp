#pragma once

class QString;

namespace brivel::app {

/// A tooltip that shows `text` as the characters it holds. Qt draws a tooltip that looks like
/// markup as markup, and shows an escaped one that does not look like markup with its entities
/// spelled out; escaped inside a tag it is always read as markup and always shows the text.
[[nodiscard]] QString plainTextToolTip(const QString& text);

}  // namespace brivel::app
