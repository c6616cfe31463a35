#pragma once
// Qt repolishes a widget and its whole subtree on every style sheet set,
// even of the text it already has; restyling paths that run on each slider
// step or theme call go through this instead.
#include <QString>
#include <QWidget>

namespace vantrel::theming {

// True when the sheet changed.
inline bool set_style_sheet(QWidget* widget, const QString& sheet) {
  if (!widget || widget->styleSheet() == sheet) return false;
  widget->setStyleSheet(sheet);
  return true;
}

}  // namespace vantrel::theming
