#pragma once

#include <QColor>
#include <QPalette>
#include <vector>

namespace brivel::app::testing {

/// Greys out disabled text, as a desktop's palettes do, so pictures show disabled controls.
inline void setDisabledText(QPalette& palette, const QColor& color) {
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, color);
  }
}

/// A light and a dark palette, as a desktop's light and dark appearances would hand them.
inline QPalette lightPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF5));
  palette.setColor(QPalette::WindowText, QColor(0x1D, 0x1D, 0x1F));
  palette.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::Text, QColor(0x1D, 0x1D, 0x1F));
  palette.setColor(QPalette::Button, QColor(0xEE, 0xEE, 0xEF));
  palette.setColor(QPalette::ButtonText, QColor(0x1D, 0x1D, 0x1F));
  palette.setColor(QPalette::Highlight, QColor(0x0A, 0x64, 0xD8));
  palette.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::ToolTipText, QColor(0x1D, 0x1D, 0x1F));
  setDisabledText(palette, QColor(0xA1, 0xA1, 0xA6));
  return palette;
}

inline QPalette darkPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x20));
  palette.setColor(QPalette::WindowText, QColor(0xEC, 0xEC, 0xEE));
  palette.setColor(QPalette::Base, QColor(0x26, 0x26, 0x29));
  palette.setColor(QPalette::Text, QColor(0xEC, 0xEC, 0xEE));
  palette.setColor(QPalette::Button, QColor(0x33, 0x33, 0x36));
  palette.setColor(QPalette::ButtonText, QColor(0xEC, 0xEC, 0xEE));
  palette.setColor(QPalette::Highlight, QColor(0x2F, 0x7D, 0xF6));
  palette.setColor(QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::ToolTipBase, QColor(0x33, 0x33, 0x36));
  palette.setColor(QPalette::ToolTipText, QColor(0xEC, 0xEC, 0xEE));
  // As a desktop's dark theme sets it: Qt's own default is a dark grey meant for light fields.
  palette.setColor(QPalette::PlaceholderText, QColor(0x8E, 0x8E, 0x93));
  setDisabledText(palette, QColor(0x6E, 0x6E, 0x73));
  return palette;
}

/// A dark palette whose highlight is dark too, as desktop colour schemes may hand it (the
/// values of a stock dark scheme of Qt's configuration tool): the highlight drawn as text
/// over a field reaches only about 1.6:1.
inline QPalette darkHighlightPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0x22, 0x20, 0x20));
  palette.setColor(QPalette::WindowText, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::Base, QColor(0x3D, 0x3D, 0x3D));
  palette.setColor(QPalette::AlternateBase, QColor(0x5C, 0x5B, 0x5A));
  palette.setColor(QPalette::Text, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::Button, QColor(0x42, 0x42, 0x45));
  palette.setColor(QPalette::ButtonText, QColor(0xFF, 0xFF, 0xFF));
  palette.setColor(QPalette::Highlight, QColor(0x12, 0x60, 0x8A));
  palette.setColor(QPalette::HighlightedText, QColor(0xF9, 0xF9, 0xF9));
  palette.setColor(QPalette::ToolTipBase, QColor(0x3F, 0x3F, 0x36));
  palette.setColor(QPalette::ToolTipText, QColor(0xFF, 0xFF, 0xFF));
  // Qt's own default placeholder: a dark grey meant for light fields.
  palette.setColor(QPalette::PlaceholderText, QColor(0x00, 0x00, 0x00, 0x80));
  setDisabledText(palette, QColor(0x80, 0x80, 0x80));
  return palette;
}

struct NamedPalette {
  const char* name;
  QPalette palette;
};

/// The three palettes every look is tried in, and pictures taken in: light, dark, and dark
/// with a dark highlight.
inline std::vector<NamedPalette> namedPalettes() {
  return {{"light", lightPalette()},
          {"dark", darkPalette()},
          {"darkhighlight", darkHighlightPalette()}};
}

}  // namespace brivel::app::testing
