#pragma once
// The modal "Journal Settings" window: how every trade is screen-recorded
// (quality, time after the close, folder, counter, microphone), whether a
// journal entry is required after a close, and the journal fields through
// their editor. It stores nothing: the caller saves what `get_settings`
// and `deleted_field_ids` answer after Save.
#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "platform/media/audio_inputs.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace vantrel {

class JournalFieldDefinitionsEditor;
class ShellPrompts;
class ThemeToggle;

// The microphone entry that records no audio, and the only one when the
// machine has no input.
inline constexpr const char* JOURNAL_NO_MICROPHONE_ID = "__none__";

struct JournalSettingsDialogArgs {
  QString theme;  // "dark" (trimmed, any case) is dark, anything else light
  Json settings;  // normalised on entry
  // True when a saved entry holds a value for the field id; none counts every field as empty.
  std::function<bool(const std::string& field_id)> field_has_data;
  ShellPrompts* prompts = nullptr;         // Qt's own boxes when none
  platform::AudioInputReader microphones;  // the system's inputs when empty
  QWidget* parent = nullptr;
};

class JournalSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit JournalSettingsDialog(JournalSettingsDialogArgs args);

  // The record the controls describe, normalised; the field editor takes in
  // the form being edited first.
  Json get_settings();
  std::vector<std::string> deleted_field_ids() const;

  // Save: refused with a warning while a journal is required and no field exists.
  void accept() override;

  // The controls, for the caller's tests.
  ThemeToggle* record_video_switch() const { return record_video_; }
  QComboBox* quality_box() const { return quality_; }
  QDoubleSpinBox* post_close_box() const { return post_close_; }
  QLineEdit* folder_edit() const { return folder_; }
  QPushButton* browse_button() const { return browse_; }
  QSpinBox* counter_box() const { return counter_; }
  QPushButton* counter_reset_button() const { return counter_reset_; }
  ThemeToggle* prompt_switch() const { return prompt_; }
  ThemeToggle* microphone_switch() const { return microphone_; }
  QComboBox* microphone_box() const { return microphone_list_; }
  JournalFieldDefinitionsEditor* field_editor() const { return editor_; }
  QPushButton* save_button() const { return save_; }
  QPushButton* cancel_button() const { return cancel_; }
  // The label of the switch row holding the switch, which flips it.
  QLabel* switch_label(const ThemeToggle* toggle) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _build(const JournalSettingsDialogArgs& args);
  QWidget* _build_video_section();
  QWidget* _build_fields_section(const JournalSettingsDialogArgs& args);
  QWidget* _switch_row(ThemeToggle*& toggle, const QString& text, bool on, QWidget* parent);
  void _fill_microphones(const platform::AudioInputReader& reader);
  void _browse_folder();
  void _apply_size();
  void _apply_style();
  ShellPrompts& _prompts();

  bool dark_ = false;
  Json settings_;
  ShellPrompts* prompts_ = nullptr;
  ThemeToggle* record_video_ = nullptr;
  QComboBox* quality_ = nullptr;
  QDoubleSpinBox* post_close_ = nullptr;
  QLineEdit* folder_ = nullptr;
  QPushButton* browse_ = nullptr;
  QSpinBox* counter_ = nullptr;
  QPushButton* counter_reset_ = nullptr;
  ThemeToggle* prompt_ = nullptr;
  ThemeToggle* microphone_ = nullptr;
  QComboBox* microphone_list_ = nullptr;
  JournalFieldDefinitionsEditor* editor_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::vector<std::pair<QLabel*, ThemeToggle*>> switch_labels_;
};

}  // namespace vantrel
