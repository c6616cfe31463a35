#include "ui/dialogs/diagnosis_settings_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/async.h"
#include "core/diagnostic_traces.h"
#include "core/value_rules.h"
#include "ui/common/shell_dialogs.h"

namespace vantrel {

namespace diagnosis_settings_dialog_cpp {

constexpr const char* TITLE = "Diagnosis Settings";

bool is_log_file_name(const QString& name) {
  const QString suffix = QFileInfo(name).suffix().toLower();
  for (const char* known : {"log", "txt", "zip", "json", "jsonl"}) {
    if (suffix == QLatin1String(known)) return true;
  }
  return false;
}

struct Palette {
  const char* background;
  const char* text;
  const char* muted;
  const char* box;
  const char* border;
  const char* button;
  const char* hover;
  // The check boxes' edges: the box border is too faint for them on the light box.
  const char* edge;
};

constexpr Palette DARK = {"#0a0d12",
                          "#f5d94f",
                          "#b7aa70",
                          "#111820",
                          "rgba(255,213,74,70)",
                          "#18202a",
                          "#0f141b",
                          "rgba(255,213,74,140)"};
constexpr Palette LIGHT = {"#ffffff",        "#111827", "#4b5563", "#f6f8fb",
                           "rgba(0,0,0,45)", "#eef2f7", "#ffffff", "rgba(0,0,0,128)"};

}  // namespace diagnosis_settings_dialog_cpp

namespace diagnosis_settings_dialog {

int clear_diagnostic_logs(const QString& folder) {
  QDir dir(folder);
  if (!QDir().mkpath(folder) || !dir.exists()) return 0;
  int removed = 0;
  // Symbolic links are not followed: only files that really lie inside go.
  const QFileInfoList entries =
      dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
  for (const QFileInfo& entry : entries) {
    if (!entry.isFile() || !diagnosis_settings_dialog_cpp::is_log_file_name(entry.fileName())) continue;
    if (QFile::remove(entry.absoluteFilePath())) ++removed;
  }
  return removed;
}

}  // namespace diagnosis_settings_dialog

DiagnosisSettingsDialog::DiagnosisSettingsDialog(DiagnosisSettingsDialogArgs args)
    : QDialog(args.parent),
      settings_(normalize_diagnostic_settings(args.settings)),
      prompts_(args.prompts),
      launch_(std::move(args.launch)),
      logs_dir_(diagnostic_logs_dir()) {
  const QString theme = args.theme.trimmed().toLower();
  light_ = !theme.isEmpty() && theme != QLatin1String("dark");
  _build();
  _apply_style();
}

void DiagnosisSettingsDialog::_build() {
  setObjectName(QStringLiteral("diagnosisSettingsDialog"));
  setWindowTitle(QString::fromLatin1(diagnosis_settings_dialog_cpp::TITLE));
  setModal(true);
  resize(760, 620);
  setMinimumSize(640, 520);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(14, 14, 14, 12);
  root->setSpacing(10);

  auto* heading = new QLabel(QString::fromLatin1(diagnosis_settings_dialog_cpp::TITLE), this);
  heading->setObjectName(QStringLiteral("diagnosisHeading"));
  root->addWidget(heading);
  auto* note =
      new QLabel(QStringLiteral("Enable only the diagnostic area requested by support. Logs are stored "
                                "locally and can be turned off again from here."),
                 this);
  note->setObjectName(QStringLiteral("diagnosisMuted"));
  note->setWordWrap(true);
  root->addWidget(note);
  root->addWidget(_build_logs_box());

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(_build_option_rows());
  root->addWidget(scroll, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
  save_ = buttons->button(QDialogButtonBox::Save);
  cancel_ = buttons->button(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  root->addWidget(buttons);
}

QWidget* DiagnosisSettingsDialog::_build_logs_box() {
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("diagnosisLogsBox"));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(10, 8, 10, 8);
  layout->setSpacing(6);
  auto* title = new QLabel(QStringLiteral("Logs folder"), box);
  title->setObjectName(QStringLiteral("diagnosisLogsTitle"));
  layout->addWidget(title);
  folder_ = new QLabel(logs_dir_, box);
  folder_->setWordWrap(true);
  folder_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(folder_);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  open_logs_ = new QPushButton(QStringLiteral("Open Logs Folder"), box);
  write_info_ = new QPushButton(QStringLiteral("Write System Info"), box);
  clear_logs_ = new QPushButton(QStringLiteral("Clear Logs"), box);
  for (QPushButton* button : {open_logs_, write_info_, clear_logs_}) {
    button->setAutoDefault(false);
    row->addWidget(button);
  }
  row->addStretch(1);
  layout->addLayout(row);
  connect(open_logs_, &QPushButton::clicked, this, [this] { _open_logs_folder(); });
  connect(write_info_, &QPushButton::clicked, this, [this] { _write_system_info(); });
  connect(clear_logs_, &QPushButton::clicked, this, [this] { _clear_logs(); });
  return box;
}

QWidget* DiagnosisSettingsDialog::_build_option_rows() {
  auto* holder = new QWidget(this);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  for (const DiagnosticTraceOption& option : diagnostic_trace_options()) {
    const std::string key(option.key);
    if (key.empty()) continue;
    auto* row = new QFrame(holder);
    row->setObjectName(QStringLiteral("diagnosisOptionRow"));
    auto* row_layout = new QVBoxLayout(row);
    row_layout->setContentsMargins(10, 8, 10, 8);
    row_layout->setSpacing(4);
    const std::string_view label = option.label.empty() ? option.key : option.label;
    auto* box = new QCheckBox(to_qstring(label), row);
    box->setChecked(truthy(json_member(settings_, key.c_str())));
    row_layout->addWidget(box);
    auto* description = new QLabel(to_qstring(option.description), row);
    description->setObjectName(QStringLiteral("diagnosisOptionDescription"));
    description->setWordWrap(true);
    row_layout->addWidget(description);
    layout->addWidget(row);
    boxes_[key] = box;
  }
  layout->addStretch(1);
  return holder;
}

void DiagnosisSettingsDialog::_apply_style() {
  using diagnosis_settings_dialog_cpp::Palette;
  const Palette& p = light_ ? diagnosis_settings_dialog_cpp::LIGHT : diagnosis_settings_dialog_cpp::DARK;
  QString sheet = QStringLiteral(
      "QDialog#diagnosisSettingsDialog { background: %1; color: %2; }"
      "QDialog#diagnosisSettingsDialog QLabel { color: %2; background: transparent; }"
      "QLabel#diagnosisHeading { font-size: 18px; font-weight: 700; }"
      "QLabel#diagnosisLogsTitle { font-weight: 700; }"
      "QLabel#diagnosisMuted, QLabel#diagnosisOptionDescription { color: %3; }"
      "QLabel#diagnosisOptionDescription { margin-left: 22px; }"
      "QFrame#diagnosisLogsBox, QFrame#diagnosisOptionRow { background: %4; border: 1px solid %5;"
      " border-radius: 8px; }"
      "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
      "QCheckBox { color: %2; font-weight: 600; background: transparent; }"
      // The sheet hides the native box, so the box is drawn here.
      "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px; border: 1px solid %8;"
      " background: %6; }"
      "QCheckBox::indicator:checked { background: %2; border: 1px solid %2; }"
      "QPushButton { color: %2; background: %6; border: 1px solid %5; border-radius: 7px;"
      " padding: 6px 12px; }"
      "QPushButton:hover { background: %7; }"
      "QPushButton:disabled { color: %3; }"
      "QDialogButtonBox QPushButton { min-width: 86px; }");
  setStyleSheet(sheet.arg(QLatin1String(p.background), QLatin1String(p.text), QLatin1String(p.muted),
                          QLatin1String(p.box), QLatin1String(p.border), QLatin1String(p.button),
                          QLatin1String(p.hover), QLatin1String(p.edge)));
}

Json DiagnosisSettingsDialog::get_settings() const {
  Json out = settings_;
  for (const auto& [key, box] : boxes_) out[key] = box ? box->isChecked() : false;
  return normalize_diagnostic_settings(out);
}

QCheckBox* DiagnosisSettingsDialog::option_box(const std::string& key) const {
  const auto it = boxes_.find(key);
  return it == boxes_.end() ? nullptr : it->second;
}

ShellPrompts& DiagnosisSettingsDialog::_prompts() {
  static ShellPrompts qt_boxes;
  return prompts_ ? *prompts_ : qt_boxes;
}

void DiagnosisSettingsDialog::_open_logs_folder() {
  (void)QDir().mkpath(logs_dir_);
  if (_prompts().open_folder(logs_dir_)) return;
  _prompts().warning(this, QString::fromLatin1(diagnosis_settings_dialog_cpp::TITLE),
                     QStringLiteral("Could not open logs folder:\n") + logs_dir_);
}

void DiagnosisSettingsDialog::_write_system_info() {
  write_info_->setEnabled(false);
  run_off_thread(
      this, "DiagnosisSettingsDialog._write_system_info", [] { return write_diagnostic_system_snapshot(); },
      [this](const Result<QString>& written) {
        write_info_->setEnabled(true);
        // The writer swallows its own failures and names the file in any case.
        const QString path = written.ok ? written.data : diagnostic_system_snapshot_file();
        _prompts().information(this, QString::fromLatin1(diagnosis_settings_dialog_cpp::TITLE),
                               QStringLiteral("System info was written to:\n") + path);
      },
      launch_);
}

void DiagnosisSettingsDialog::_clear_logs() {
  const QString title = QString::fromLatin1(diagnosis_settings_dialog_cpp::TITLE);
  if (!_prompts().question(this, title, QStringLiteral("Clear diagnostic log files in:\n") + logs_dir_ + "?",
                           false))
    return;
  const int removed = diagnosis_settings_dialog::clear_diagnostic_logs(logs_dir_);
  _prompts().information(this, title, QStringLiteral("Removed %1 diagnostic file(s).").arg(removed));
}

}  // namespace vantrel
