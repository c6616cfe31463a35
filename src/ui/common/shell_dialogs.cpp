#include "ui/common/shell_dialogs.h"

#include <QColor>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace vantrel {

namespace shell_dialogs_cpp {

Failure not_available(const char* what) {
  return Failure{std::string(what) + " is not available in this build."};
}

}  // namespace shell_dialogs_cpp

bool ShellPrompts::question(QWidget* parent, const QString& title, const QString& text, bool yes_default) {
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                               yes_default ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

void ShellPrompts::warning(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::warning(parent, title, text);
}

void ShellPrompts::information(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::information(parent, title, text);
}

void ShellPrompts::critical(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text);
}

QString ShellPrompts::save_file_name(QWidget* parent, const QString& title, const QString& proposed_path,
                                     const QString& filter) {
  return QFileDialog::getSaveFileName(parent, title, proposed_path, filter);
}

QString ShellPrompts::open_file_name(QWidget* parent, const QString& title, const QString& folder,
                                     const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString ShellPrompts::existing_directory(QWidget* parent, const QString& title, const QString& folder) {
  return QFileDialog::getExistingDirectory(parent, title, folder);
}

QColor ShellPrompts::pick_color(QWidget* parent, const QColor& initial, const QString& title) {
  return QColorDialog::getColor(initial, parent, title);
}

int ShellPrompts::exec(QDialog& dialog) {
  return dialog.exec();
}

bool ShellPrompts::open_folder(const QString& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

Result<std::optional<Json>> ShellSettingsDialogs::general_settings(QWidget*, const QString&, const Json&) {
  return shell_dialogs_cpp::not_available("The General settings dialog");
}

Result<std::optional<ChartPropertiesAnswer>> ShellSettingsDialogs::chart_properties(QWidget*, const QString&,
                                                                                    const Json&,
                                                                                    const Json&) {
  return shell_dialogs_cpp::not_available("The Chart Properties dialog");
}

Result<std::optional<Json>> ShellSettingsDialogs::chart_panel_settings(
    QWidget*, const QString&, const Json&, const Json&, const std::function<void(const Json&)>&) {
  return shell_dialogs_cpp::not_available("The Chart Panel settings dialog");
}

Result<std::optional<Json>> ShellSettingsDialogs::diagnosis_settings(QWidget*, const QString&, const Json&) {
  return shell_dialogs_cpp::not_available("The Diagnosis Settings dialog");
}

Result<QDialog*> ShellSettingsDialogs::sessions_settings(const SessionsDialogArgs&) {
  return shell_dialogs_cpp::not_available("The Sessions dialog");
}

void ShellSettingsDialogs::apply_external_times(QDialog*, const Json&) {}

Result<bool> ShellSettingsDialogs::bug_report(QWidget*, CandleStore&) {
  return shell_dialogs_cpp::not_available("The bug report dialog");
}

Result<bool> ShellSettingsDialogs::trade_tools_report(QWidget*, const QString&, const Json&) {
  return shell_dialogs_cpp::not_available("The trade-tools report dialog");
}

DialogsInForce::DialogsInForce()
    : prompts_(std::make_shared<ShellPrompts>()), settings_dialogs_(std::make_shared<ShellSettingsDialogs>()) {}

void DialogsInForce::set_prompts(std::shared_ptr<ShellPrompts> prompts) {
  if (prompts) prompts_ = std::move(prompts);
}

void DialogsInForce::set_settings_dialogs(std::shared_ptr<ShellSettingsDialogs> dialogs) {
  if (dialogs) settings_dialogs_ = std::move(dialogs);
}

}  // namespace vantrel
