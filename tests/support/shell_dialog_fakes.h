/*
 * Two fakes that answer at once, without showing a window. A test sets the answer fields first,
 * lets the main window run its command, then reads what was recorded. FakePrompts logs message
 * boxes and folder requests in `asked`, in call order, while the file name and colour pickers stay
 * out of that log. FakeSettingsDialogs reports success from every dialog, and an unset optional
 * answer comes back as a success holding nullopt.
 */
#pragma once
// Answers for the main window's prompts and settings dialogs, recording
// what the window asked.
#include <QColor>
#include <QDialog>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/common/shell_dialogs.h"
#include "ui/main_window.h"

namespace vantrel::test {

struct AskedPrompt {
  std::string kind;  // "question", "warning", "information", "critical", "folder"
  QString title;
  QString text;
};

class FakePrompts : public ShellPrompts {
 public:
  // Logged before answering; with answer_yes left at its default, each question is declined.
  bool question(QWidget*, const QString& title, const QString& text, bool) override {
    asked.push_back({"question", title, text});
    return answer_yes;
  }
  void warning(QWidget*, const QString& title, const QString& text) override {
    asked.push_back({"warning", title, text});
  }
  void information(QWidget*, const QString& title, const QString& text) override {
    asked.push_back({"information", title, text});
  }
  void critical(QWidget*, const QString& title, const QString& text) override {
    asked.push_back({"critical", title, text});
  }
  // Only the latest proposed path is kept, and count() does not see this call.
  QString save_file_name(QWidget*, const QString&, const QString& proposed, const QString&) override {
    proposed_path = proposed;
    return save_name;
  }
  QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    return open_name;
  }
  // The text stays empty, since only the title is recorded.
  QString existing_directory(QWidget*, const QString& title, const QString&) override {
    asked.push_back({"folder", title, {}});
    return folder_name;
  }
  // Until a test sets `picked`, this is an invalid QColor, as QColorDialog returns on cancel.
  QColor pick_color(QWidget*, const QColor&, const QString&) override { return picked; }
  // The handler gets the real dialog and can work its widgets before choosing the result code;
  // without a handler the dialog counts as rejected.
  int exec(QDialog& dialog) override { return on_exec ? on_exec(dialog) : QDialog::Rejected; }
  bool open_folder(const QString& path) override {
    opened_folders.push_back(path);
    return folder_opens;
  }

  int count(const std::string& kind) const {
    int n = 0;
    // The comparison adds 1 or 0, so two warnings and one question give 2 for "warning".
    for (const AskedPrompt& p : asked) n += p.kind == kind;
    return n;
  }

  bool answer_yes = false;
  QString save_name, open_name, proposed_path, folder_name;
  QColor picked;
  std::function<int(QDialog&)> on_exec;
  std::vector<AskedPrompt> asked;
  std::vector<QString> opened_folders;
  bool folder_opens = true;
};

class FakeSettingsDialogs : public ShellSettingsDialogs {
 public:
  bool offers(SettingsDialog) const override { return true; }
  Result<bool> bug_report(QWidget*, CandleStore&) override {
    ++bug_reports;
    return Result<bool>::success(true);
  }
  // Lays the answer over the values shown, so a test names just the keys it changes: {"a":1,"b":2}
  // with the answer {"b":3} returns {"a":1,"b":3}.
  Result<std::optional<Json>> general_settings(QWidget*, const QString&, const Json& values) override {
    shown_general = values;
    if (!general_answer) return Result<std::optional<Json>>::success(std::nullopt);
    Json next = values;
    for (auto it = general_answer->begin(); it != general_answer->end(); ++it) next[it.key()] = it.value();
    return Result<std::optional<Json>>::success(next);
  }
  // The values are replaced whole, not merged as in general_settings(), and the defaults go back
  // as they came.
  Result<std::optional<ChartPropertiesAnswer>> chart_properties(QWidget*, const QString&, const Json& initial,
                                                                const Json& defaults) override {
    shown_initial = initial;
    if (!properties_values) return Result<std::optional<ChartPropertiesAnswer>>::success(std::nullopt);
    return Result<std::optional<ChartPropertiesAnswer>>::success(
        ChartPropertiesAnswer{*properties_values, defaults});
  }
  // Plays each preview step synchronously before returning, also when the answer is nullopt, so a
  // test can cover previews followed by no result.
  Result<std::optional<Json>> chart_panel_settings(QWidget*, const QString&, const Json&, const Json&,
                                                   const std::function<void(const Json&)>& preview) override {
    for (const Json& step : previews) preview(step);
    return Result<std::optional<Json>>::success(panel_settings_answer);
  }
  Result<std::optional<Json>> diagnosis_settings(QWidget*, const QString&, const Json&) override {
    return Result<std::optional<Json>>::success(diagnosis_answer);
  }
  Result<std::optional<bool>> authentication(QWidget*, CandleStore&) override {
    return Result<std::optional<bool>>::success(auth_changed);
  }
  Result<bool> trade_tools_report(QWidget*, const QString& db_path, const Json& context) override {
    report_db_path = db_path;
    report_context = context;
    return Result<bool>::success(true);
  }

  // Must hold a JSON object when set, because its entries are read by key.
  std::optional<Json> general_answer;
  Json shown_general;
  std::optional<Json> properties_values;
  Json shown_initial;
  std::vector<Json> previews;
  std::optional<Json> panel_settings_answer;
  std::optional<Json> diagnosis_answer;
  std::optional<bool> auth_changed;
  QString report_db_path;
  Json report_context;
  int bug_reports = 0;
};

}  // namespace vantrel::test
