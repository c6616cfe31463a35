#pragma once
// One of each themed control (inputs, buttons in their roles, tool buttons,
// a table) to judge the application theme by eye. Not modal; closing hides
// it. The controls carry the `role` property the style sheet selects on.
#include <QDialog>

class QPushButton;
class QTableWidget;
class QToolButton;

namespace vantrel {

class ThemeShowcaseDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ThemeShowcaseDialog(QWidget* parent = nullptr);

  // The chart-tool button shows its reload icon in the mode's colour:
  // gold on dark, plain on light.
  void refresh_icons(const QString& theme_mode);

  QToolButton* chart_tool_button() const { return chart_tool_; }
  QTableWidget* table() const { return table_; }
  QPushButton* close_button() const { return close_; }

 private:
  void build_inputs_and_buttons();

  QToolButton* chart_tool_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* close_ = nullptr;
};

}  // namespace vantrel
