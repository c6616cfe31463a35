#pragma once
// What the main window's settings, sessions, quote-line and report glue ask
// of the dialogs around them. The settings and report dialogs come with
// their own subsystem; until they are installed each default answers "not
// available". The prompts (message boxes, file and colour pickers, modal
// runs) default to Qt's own and are what tests answer instead.
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/json.h"
#include "core/result.h"

class QColor;
class QDialog;
class QWidget;

namespace vantrel {

class CandleStore;

class ShellPrompts {
 public:
  virtual ~ShellPrompts() = default;
  // Yes and No; true for Yes.
  virtual bool question(QWidget* parent, const QString& title, const QString& text, bool yes_default);
  virtual void warning(QWidget* parent, const QString& title, const QString& text);
  virtual void information(QWidget* parent, const QString& title, const QString& text);
  virtual void critical(QWidget* parent, const QString& title, const QString& text);
  // Empty when the user chose nothing.
  virtual QString save_file_name(QWidget* parent, const QString& title, const QString& proposed_path,
                                 const QString& filter);
  virtual QString open_file_name(QWidget* parent, const QString& title, const QString& folder,
                                 const QString& filter);
  // An existing folder; empty when the user chose nothing.
  virtual QString existing_directory(QWidget* parent, const QString& title, const QString& folder);
  // An invalid colour when the user cancelled.
  virtual QColor pick_color(QWidget* parent, const QColor& initial, const QString& title);
  // Runs a dialog the window built itself, modally; its result code.
  virtual int exec(QDialog& dialog);
  // Hands a local folder to the desktop's file browser; false when it can't.
  virtual bool open_folder(const QString& path);
};

struct ChartPropertiesAnswer {
  Json values;    // backgroundColor, upColor, downColor as chosen
  Json defaults;  // the colours the dialog offered as defaults
};

struct SessionsDialogArgs {
  QString theme;
  Json settings;
  Json defaults;  // what the dialog's Reset restores
  QString api_base;
  CandleStore* store = nullptr;
  std::function<void(const Json&)> changed;  // a complete copy of the settings on every edit
  QWidget* parent = nullptr;
};

enum class SettingsDialog {
  General,
  ChartProperties,
  ChartPanel,
  Diagnosis,
  Authentication,
  Update,
  Sessions,
  BugReport,
  TradeToolsReport
};

// Each modal opener answers the accepted values, nothing when the user
// cancelled, or a failure when it could not be shown.
class ShellSettingsDialogs {
 public:
  virtual ~ShellSettingsDialogs() = default;
  // Whether the dialog is built; its command is disabled with the
  // not-available tip until it is. This default builds the token and update dialogs.
  virtual bool offers(SettingsDialog which) const {
    return which == SettingsDialog::Authentication || which == SettingsDialog::Update;
  }
  // values: the fifteen general settings by name, in the dialog's order.
  virtual Result<std::optional<Json>> general_settings(QWidget* parent, const QString& theme,
                                                       const Json& values);
  virtual Result<std::optional<ChartPropertiesAnswer>> chart_properties(QWidget* parent, const QString& theme,
                                                                        const Json& initial,
                                                                        const Json& defaults);
  virtual Result<std::optional<Json>> chart_panel_settings(QWidget* parent, const QString& theme,
                                                           const Json& current, const Json& defaults,
                                                           const std::function<void(const Json&)>& preview);
  virtual Result<std::optional<Json>> diagnosis_settings(QWidget* parent, const QString& theme,
                                                         const Json& settings);
  // The token dialog in the settings context: whether the token or the
  // region changed, nothing when cancelled.
  virtual Result<std::optional<bool>> authentication(QWidget* parent, CandleStore& store);
  virtual Result<bool> update_dialog(QWidget* parent, CandleStore& store);
  // Modeless: the dialog, shown, owned by its parent.
  virtual Result<QDialog*> sessions_settings(const SessionsDialogArgs& args);
  // Hours fetched from the data server, for an open sessions dialog.
  virtual void apply_external_times(QDialog* dialog, const Json& times);
  virtual Result<bool> bug_report(QWidget* parent, CandleStore& store);
  virtual Result<bool> trade_tools_report(QWidget* parent, const QString& db_path, const Json& context);
};

// The prompts and settings dialogs in force: Qt's prompts and the defaults
// above until start-up installs the real dialogs (or a test its answers);
// every opener reaches the ones in force at its next run.
class DialogsInForce {
 public:
  DialogsInForce();
  ShellPrompts& prompts() const { return *prompts_; }
  ShellSettingsDialogs& settings_dialogs() const { return *settings_dialogs_; }
  // Null keeps what is in force.
  void set_prompts(std::shared_ptr<ShellPrompts> prompts);
  void set_settings_dialogs(std::shared_ptr<ShellSettingsDialogs> dialogs);

 private:
  std::shared_ptr<ShellPrompts> prompts_;
  std::shared_ptr<ShellSettingsDialogs> settings_dialogs_;
};

}  // namespace vantrel
