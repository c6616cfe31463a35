/*
 * Opens the journal's modal dialogs and makes its recorder, in place of the defaults of the base
 * class. Each opener first asks whether the journal is on and otherwise hands the call to the
 * base. A dialog is then filled from an argument struct, run through the prompts in force and read
 * after it is accepted. A cancelled dialog is a success without a value, which keeps it apart from
 * a failure.
 */
#include "ui/journal/journal_dialogs.h"

#include "ui/common/shell_dialogs.h"
#include "ui/journal/journal_settings_dialog.h"
#include "ui/journal/journal_video_recorder_proxy.h"
#include "ui/journal/trade_journal_dialog.h"

namespace vantrel {

// Its menu entry exists only with the journal feature on.
bool JournalDialogs::offers_settings() const {
  return true;
}

Result<std::optional<JournalSettingsAnswer>> JournalDialogs::journal_settings(
    QWidget* parent, const QString& theme, const Json& settings,
    const std::function<bool(const std::string& field_id)>& field_has_data) {
  using Answer = Result<std::optional<JournalSettingsAnswer>>;
  // The dialog exists only in editions with the journal.
  if (!deps_.journal._journal_feature_enabled())
    return ShellJournalDialogs::journal_settings(parent, theme, settings, field_has_data);
  // The struct is filled completely before the dialog is built, because the constructor takes it
  // over by move.
  JournalSettingsDialogArgs args;
  args.theme = theme;
  args.settings = settings;
  args.field_has_data = field_has_data;
  args.prompts = &deps_.dialogs.prompts();
  args.microphones = audio_inputs_;
  args.parent = parent;
  JournalSettingsDialog dialog(std::move(args));
  // Whatever ends the dialog other than Accepted gives an empty answer, on which the caller saves
  // nothing.
  if (deps_.dialogs.prompts().exec(dialog) != QDialog::Accepted) return Answer::success(std::nullopt);
  // The ids of deleted fields travel beside the settings so that the caller can also remove those
  // fields' values from the stored entries.
  return Answer::success(JournalSettingsAnswer{dialog.get_settings(), dialog.deleted_field_ids()});
}

Result<std::unique_ptr<JournalRecorderPort>> JournalDialogs::create_recorder(
    QWidget* parent, JournalRecorderCallbacks callbacks) {
  // With the journal off the base answers with a failure, so the caller is left without a
  // recorder.
  if (!deps_.journal._journal_feature_enabled()) return ShellJournalDialogs::create_recorder(parent, std::move(callbacks));
  std::unique_ptr<JournalRecorderPort> made = std::make_unique<ThreadedJournalVideoRecorder>(
      parent, std::move(callbacks.recorded), std::move(callbacks.event), recorder_environment_);
  return Result<std::unique_ptr<JournalRecorderPort>>::success(std::move(made));
}

Result<std::optional<Json>> JournalDialogs::trade_journal(QWidget* parent, const QString& theme,
                                                          const Json& settings, const Json& entry,
                                                          const std::string& trade_key,
                                                          const QString& summary, bool required) {
  using Answer = Result<std::optional<Json>>;
  if (!deps_.journal._journal_feature_enabled())
    return ShellJournalDialogs::trade_journal(parent, theme, settings, entry, trade_key, summary, required);
  TradeJournalDialogArgs args;
  args.theme = theme;
  args.settings = settings;
  args.entry = entry;
  args.trade_id = trade_key;
  args.summary = summary;
  args.required = required;
  args.parent = parent;
  TradeJournalDialog dialog(std::move(args));
  if (deps_.dialogs.prompts().exec(dialog) != QDialog::Accepted) return Answer::success(std::nullopt);
  // The entry is read while the dialog still stands on the stack; storing it is left to the
  // caller.
  return Answer::success(dialog.get_entry());
}

}  // namespace vantrel
