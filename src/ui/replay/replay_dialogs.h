#pragma once
// The three small window-modal dialogs of chart replay: the checking dialog
// with its progress bar, the failure dialog that may offer the earliest
// common start, and the question before a chart in a running replay
// changes. Each styles itself in the light or dark look; none of them knows
// about replay sessions. GUI thread only.
#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <optional>
#include <string>

#include "ui/common/shell_widgets.h"

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;

namespace vantrel {

// The colours the replay dialogs are styled with.
struct ReplayDialogPalette {
  QString bg, paper, paper2, text, border, title, accent, button_bg, button_hover, button_text;
};

// "light" when the theme, trimmed and lower-cased, is "light"; "dark" for
// anything else. No theme: the parent's `_theme` property, "dark" without one.
QString replay_dialog_theme_key(const std::optional<QString>& theme, const QWidget* parent);
const ReplayDialogPalette& replay_dialog_palette(const QString& key);

inline constexpr const char* REPLAY_CHECKING_TITLE = "Checking data ...";

class ReplayCheckingDialog : public QDialog, public ThemedControl {
  Q_OBJECT
 public:
  explicit ReplayCheckingDialog(QWidget* parent = nullptr, const QString& message = REPLAY_CHECKING_TITLE,
                                const std::optional<QString>& theme = std::nullopt);

  void apply_theme(const QString& theme) override;
  // Empty or the title again: no message line.
  void set_message(const QString& message);
  // No value or a negative one: busy; else the percentage, clamped to 0..100.
  void set_progress(std::optional<int> value, const QString& message = {});

  const QString& theme_key() const { return theme_key_; }
  QLabel* title_label() const { return title_; }
  QLabel* message_label() const { return message_; }
  QProgressBar* progress_bar() const { return progress_; }

 private:
  QString theme_key_;
  QLabel* title_ = nullptr;
  QLabel* message_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

class ReplayFailureDialog : public QDialog {
  Q_OBJECT
 public:
  ReplayFailureDialog(QWidget* parent, const QString& title, const QString& message, bool can_start_earliest,
                      const std::optional<QString>& theme = std::nullopt);

  void apply_theme(const QString& theme);
  // "earliest" after the earliest button, else "close".
  const std::string& choice() const { return choice_; }

  const QString& theme_key() const { return theme_key_; }
  QLabel* title_label() const { return title_; }
  QLabel* body_label() const { return body_; }
  // Null when the earliest start is not offered.
  QPushButton* earliest_button() const { return earliest_; }
  QPushButton* close_button() const { return close_; }

 private:
  void on_clicked(QAbstractButton* button);

  std::string choice_ = "close";
  QString theme_key_;
  QLabel* title_ = nullptr;
  QLabel* body_ = nullptr;
  QPushButton* earliest_ = nullptr;
  QPushButton* close_ = nullptr;
};

// Yes or No, No being the default.
class ReplayParticipantChangeDialog : public QMessageBox {
  Q_OBJECT
 public:
  ReplayParticipantChangeDialog(QWidget* parent, const QString& message,
                                const std::optional<QString>& theme = std::nullopt);

  void apply_theme(const QString& theme);
  const QString& theme_key() const { return theme_key_; }

 private:
  QString theme_key_;
};

}  // namespace vantrel
