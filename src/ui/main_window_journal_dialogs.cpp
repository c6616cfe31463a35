/*
 * Runs the journal settings dialog once, modally, and hands its outcome back as a value. With the
 * journal feature off the request goes to the base class; otherwise the dialog is built, run and
 * read inside one capture, so its whole life ends before the caller sees the answer.
 */
#include "ui/main_window_journal_dialogs.h"

#include "ui/dialogs/journal_settings_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_shell_dialogs.h"

namespace vantrel {

// Its menu entry exists only with the journal feature on.
bool MainWindowJournalDialogs::offers_settings() const {
  return true;
}

Result<std::optional<JournalSettingsAnswer>> MainWindowJournalDialogs::journal_settings(
    QWidget* parent, const QString& theme, const Json& settings,
    const std::function<bool(const std::string& field_id)>& field_has_data) {
  using Answer = Result<std::optional<JournalSettingsAnswer>>;
  // The dialog exists only in editions with the journal.
  if (!window_.journal()._journal_feature_enabled())
    return ShellJournalDialogs::journal_settings(parent, theme, settings, field_has_data);
  return capture("MainWindow._open_journal_settings.dialog", [&]() -> Answer {
    JournalSettingsDialogArgs args;
    args.theme = theme;
    args.settings = settings;
    args.field_has_data = field_has_data;
    args.prompts = &window_.prompts();
    args.microphones = audio_inputs_;
    args.parent = parent;
    JournalSettingsDialog dialog(std::move(args));
    // Any outcome but Accepted is a success without a value, which lets the caller tell a cancel
    // from a failure.
    if (window_.prompts().exec(dialog) != QDialog::Accepted) return Answer::success(std::nullopt);
    return Answer::success(JournalSettingsAnswer{dialog.get_settings(), dialog.deleted_field_ids()});
  });
}

std::shared_ptr<MainWindowJournalDialogs> install_journal_dialogs(MainWindow& window) {
  auto family = std::make_shared<MainWindowJournalDialogs>(window);
  // The journal and the caller get the same object, so the caller can still give it audio inputs.
  window.journal().set_dialogs(family);
  return family;
}

}  // namespace vantrel
