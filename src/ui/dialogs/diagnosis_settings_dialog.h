#pragma once
// The modal "Diagnosis Settings" window: one switch per diagnostic trace
// group, and the logs folder opened, given a fresh system snapshot or
// emptied of log files. The folder actions act at once, whatever the
// outcome; the switches only through the caller's Save. The snapshot is
// collected on a worker: its platform commands may take seconds.
#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <string>

#include "core/json.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace vantrel {

class ShellPrompts;

namespace diagnosis_settings_dialog {

// Deletes the regular files directly inside `folder` (created first) whose
// last extension is .log, .txt, .zip, .json or .jsonl in any case; the
// number deleted. Sub-folders and files that will not go are left.
int clear_diagnostic_logs(const QString& folder);

}  // namespace diagnosis_settings_dialog

struct DiagnosisSettingsDialogArgs {
  QString theme;                    // empty or "dark" (trimmed, any case) is dark, anything else light
  Json settings;                    // normalised on entry; missing is all off
  ShellPrompts* prompts = nullptr;  // Qt's own boxes when none
  // Starts the snapshot job (a Launcher of core/async.h); the pool when empty.
  std::function<void(std::function<void()>)> launch;
  QWidget* parent = nullptr;
};

class DiagnosisSettingsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit DiagnosisSettingsDialog(DiagnosisSettingsDialogArgs args);

  // The opened settings with every switch written over its key, normalised.
  Json get_settings() const;

  // The controls, for the caller's tests.
  QCheckBox* option_box(const std::string& key) const;
  QLabel* folder_label() const { return folder_; }
  QPushButton* open_logs_button() const { return open_logs_; }
  QPushButton* write_info_button() const { return write_info_; }
  QPushButton* clear_logs_button() const { return clear_logs_; }
  QPushButton* save_button() const { return save_; }
  QPushButton* cancel_button() const { return cancel_; }

 private:
  void _build();
  QWidget* _build_logs_box();
  QWidget* _build_option_rows();
  void _apply_style();
  void _open_logs_folder();
  void _write_system_info();
  void _clear_logs();
  ShellPrompts& _prompts();

  bool light_ = false;
  Json settings_;
  ShellPrompts* prompts_ = nullptr;
  std::function<void(std::function<void()>)> launch_;
  QString logs_dir_;
  std::map<std::string, QCheckBox*> boxes_;
  QLabel* folder_ = nullptr;
  QPushButton* open_logs_ = nullptr;
  QPushButton* write_info_ = nullptr;
  QPushButton* clear_logs_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace vantrel
