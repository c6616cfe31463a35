#pragma once
// What the main window needs of the display settings dialog: it is built
// with the settings in force and two callbacks, run modally, and read back
// when saved. The dialog itself comes with the settings dialogs; until then
// the window has no factory and the menu entry does nothing.
#include <QDialog>
#include <QString>

#include <functional>

#include "core/json.h"

namespace vantrel {

struct DisplaySettingsDialogArgs {
  QString theme;
  Json settings;
  std::function<void(const Json&)> preview;  // normalised settings, on every change
  double ui_scale_factor = 1.0;
  Json custom_presets;
  std::function<void(const Json&)> presets_changed;  // normalised preset list
  QWidget* parent = nullptr;
};

class DisplaySettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DisplaySettingsDialog(QWidget* parent = nullptr) : QDialog(parent) {}
  virtual Json get_settings() const = 0;
  virtual double get_ui_scale_factor() const = 0;
};

using DisplaySettingsDialogFactory = std::function<DisplaySettingsDialog*(const DisplaySettingsDialogArgs&)>;

}  // namespace vantrel
