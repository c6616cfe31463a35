#pragma once
// The modal properties dialog of the selected drawing: the settings the
// quick-style panel has no room for, by kind. It edits copies; the view
// reads `result_payload` after OK and applies it as one edit.
#include <QDialog>
#include <QString>

#include <map>
#include <string>

#include "core/json.h"

class QFormLayout;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace vantrel {
class ColorSwatchButton;
}

namespace vantrel::charting {

class SearchComboBox;

class DrawingPropertiesDialog : public QDialog {
  Q_OBJECT
 public:
  DrawingPropertiesDialog(const QString& kind, const Json& shape, const QString& theme,
                          QWidget* parent = nullptr);

  // {style: the complete edited style, text: the new text of a text drawing}.
  Json result_payload() const;

  QWidget* control(const std::string& key) const;
  QPushButton* fib_reset_button() const { return fib_reset_btn_; }
  QString theme() const { return theme_; }

  void _reset_fib_levels_to_default();
  void _open_color_dialog_for(ColorSwatchButton* swatch);

 private:
  void _build_specific_controls(QFormLayout* form);
  void _add_text_annotation_controls(QFormLayout* form, bool with_placement);
  void add_text_controls(QFormLayout* form);
  void add_font_and_alignment(QFormLayout* form, const QString& sample, const char* align,
                              const char* valign);
  void add_fib_controls(QFormLayout* form);
  void add_rr_controls(QFormLayout* form);
  QPlainTextEdit* _text_area(const QString& value, int lines);
  int _text_area_height(int lines) const;
  SearchComboBox* _combo_box(const std::vector<std::pair<QString, QString>>& options, const QString& value);
  void add_font_family(QFormLayout* form, const QString& sample);
  void add_row(QFormLayout* form, const QString& label, const std::string& key, QWidget* editor);
  void _wire_color_controls();
  void _apply_theme();

  std::string kind_;
  Json shape_;
  Json style_;
  QString theme_;
  std::map<std::string, QWidget*> controls_;
  QPushButton* fib_reset_btn_ = nullptr;
  // The family the picker started on, and whether it was listed: an OK that
  // left it alone keeps a stored family the picker lacks.
  QString initial_family_value_;
  QString stored_family_;
};

}  // namespace vantrel::charting
