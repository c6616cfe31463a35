// The two settings dialogs every build has, the token and the update
// dialog, as the defaults of the settings-dialog openers: they sit beside
// the dialogs they build, above the openers' shared declaration.
#include <QDialog>

#include "ui/common/shell_dialogs.h"
#include "ui/dialogs/token_dialog.h"
#include "ui/dialogs/update_dialog.h"

namespace vantrel {

Result<std::optional<bool>> ShellSettingsDialogs::authentication(QWidget* parent, CandleStore& store) {
  TokenDialog::Options options;
  options.context = QStringLiteral("settings");
  options.allow_show_token = true;
  TokenDialog dialog(store, parent, options);
  if (dialog.exec() != QDialog::Accepted) return Result<std::optional<bool>>::success(std::nullopt);
  const std::optional<TokenDialogResult> answer = dialog.result_value();
  return Result<std::optional<bool>>::success(answer && answer->changed);
}

Result<bool> ShellSettingsDialogs::update_dialog(QWidget* parent, CandleStore& store) {
  // Its close cancels the manager's work, so nothing answers it later.
  UpdateDialog dialog(&store, parent);
  dialog.exec();
  return Result<bool>::success(true);
}

}  // namespace vantrel
