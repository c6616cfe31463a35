/*
 * Builds the chart replay dialogs and dresses them from stylesheet templates with placeholders
 * such as @bg. restyle() turns an optional theme into a key, picks the palette for it, fills the
 * template and sets the result on the dialog. The constructors and apply_theme() share that path,
 * so a theme switch leaves text, progress and any choice already made alone. The failure dialog
 * answers through choice(), the change question through its QMessageBox result.
 */
#include "ui/replay/replay_dialogs.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

#include <algorithm>

namespace vantrel {

namespace replay_dialogs_cpp {

const char* const kWindowTitle = "Chart Replay";

// Replaces one name after another over the whole text: with the light palette "1px solid @border"
// becomes "1px solid #cbd5e1". A placeholder without a row here would stay in the stylesheet as
// literal text, so a new one needs a palette field and a row.
QString fill(QString sheet, const ReplayDialogPalette& p) {
  const std::pair<const char*, const QString*> names[] = {{"@button_hover", &p.button_hover},
                                                          {"@button_text", &p.button_text},
                                                          {"@button_bg", &p.button_bg},
                                                          {"@paper2", &p.paper2},
                                                          {"@paper", &p.paper},
                                                          {"@bg", &p.bg},
                                                          {"@text", &p.text},
                                                          {"@border", &p.border},
                                                          {"@title", &p.title},
                                                          {"@accent", &p.accent}};
  // Longer names first, so "@paper" never eats the start of "@paper2".
  for (const auto& [name, value] : names) sheet.replace(QLatin1String(name), *value);
  return sheet;
}

// arg() replaces every %1, so both rules are limited to buttons inside the owner. The @ names are
// left for fill(), which runs later on the joined sheet.
QString button_rules(const char* owner) {
  return QStringLiteral(
             "%1 QPushButton { padding: 7px 12px; border: 1px solid @border; border-radius: 6px; "
             "background: @button_bg; color: @button_text; }"
             "%1 QPushButton:hover { background: @button_hover; }")
      .arg(QLatin1String(owner));
}

// The ids after # have to match the object names set by frame() and the ReplayCheckingDialog
// constructor; renaming one side alone silently drops the rule.
QString checking_sheet() {
  return QStringLiteral(
      "QDialog#replayCheckingDialog { background: @bg; color: @text; border-radius: 8px; }"
      "QDialog#replayCheckingDialog QLabel { font-size: 13px; color: @text; background: transparent; }"
      "QLabel#replayDialogTitle { font-size: 18px; font-weight: 700; color: @accent; "
      "background: transparent; }"
      "QProgressBar#replayCheckingProgress { border: 1px solid @border; border-radius: 5px; "
      "background: @paper2; height: 8px; }"
      "QProgressBar#replayCheckingProgress::chunk { background: @accent; border-radius: 5px; }");
}

QString failure_sheet() {
  return QStringLiteral(
             "QDialog#replayFailureDialog { background: @bg; color: @text; }"
             "QDialog#replayFailureDialog QLabel { font-size: 13px; color: @text; background: transparent; }"
             "QLabel#replayFailureTitle { font-size: 18px; font-weight: 700; color: @title; "
             "background: transparent; }"
             "QLabel#replayFailureBody { background: @paper; color: @text; border: 1px solid @border; "
             "border-radius: 6px; padding: 10px; }") +
         button_rules("QDialog#replayFailureDialog");
}

QString change_sheet() {
  return QStringLiteral(
             "QMessageBox#replayParticipantChangeDialog { background: @bg; color: @text; }"
             "QMessageBox#replayParticipantChangeDialog QLabel { color: @text; background: transparent; }") +
         button_rules("QMessageBox#replayParticipantChangeDialog");
}

}  // namespace replay_dialogs_cpp

namespace rd = replay_dialogs_cpp;

namespace replay_dialogs_cpp {

// Name, title and modality of a replay dialog, and its column of widgets.
QVBoxLayout* frame(QDialog& dialog, const char* object_name, int bottom_margin) {
  dialog.setObjectName(QLatin1String(object_name));
  dialog.setWindowTitle(QLatin1String(kWindowTitle));
  dialog.setWindowModality(Qt::WindowModal);
  // Constructed with the dialog, the layout becomes the dialog's own and Qt deletes it, so callers
  // use the returned pointer without owning it.
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(22, 20, 22, bottom_margin);
  layout->setSpacing(12);
  return layout;
}

// The whole stylesheet replaced; the theme key in force comes back.
QString restyle(QWidget& dialog, const std::optional<QString>& theme, const QString& sheet) {
  // The parent's property counts when no theme was given; apply_theme() hands over a string, so
  // there the parent is never asked.
  const QString key = replay_dialog_theme_key(theme, dialog.parentWidget());
  dialog.setStyleSheet(fill(sheet, replay_dialog_palette(key)));
  return key;
}

}  // namespace replay_dialogs_cpp

// A theme that is given but empty does not fall back to the parent; it simply gives "dark". A
// parent without the property yields an invalid QVariant, whose toString() is empty, so that ends
// as "dark" too.
QString replay_dialog_theme_key(const std::optional<QString>& theme, const QWidget* parent) {
  QString text;
  if (theme)
    text = *theme;
  else if (parent)
    text = parent->property("_theme").toString();
  return text.trimmed().toLower() == QLatin1String("light") ? QStringLiteral("light")
                                                            : QStringLiteral("dark");
}

// Compares the key exactly, so it expects the normalised result of replay_dialog_theme_key();
// "Light" would give the dark palette.
const ReplayDialogPalette& replay_dialog_palette(const QString& key) {
  // Values are positional and follow the field order of ReplayDialogPalette. Reordering the struct
  // would shift the colours without a compile error.
  static const ReplayDialogPalette light{"#ffffff", "#f8fafc", "#eef4f8", "#17212f", "#cbd5e1",
                                         "#b42318", "#0f6c7a", "#f8fafc", "#eef2f7", "#0f172a"};
  static const ReplayDialogPalette dark{"#0f141b", "#151d27", "#1f2937", "#f8fafc", "#334155",
                                        "#f87171", "#67e8f9", "#1f2937", "#273449", "#f8fafc"};
  return key == QLatin1String("light") ? light : dark;
}

// ---- ReplayCheckingDialog

ReplayCheckingDialog::ReplayCheckingDialog(QWidget* parent, const QString& message,
                                           const std::optional<QString>& theme)
    : QDialog(parent) {
  QVBoxLayout* layout = rd::frame(*this, "replayCheckingDialog", 20);
  setFixedWidth(360);
  // Created before set_message() runs below, which reads title_->text() to spot a message that
  // repeats the title.
  title_ = new QLabel(QLatin1String(REPLAY_CHECKING_TITLE), this);
  title_->setObjectName(QStringLiteral("replayDialogTitle"));
  title_->setAlignment(Qt::AlignCenter);
  message_ = new QLabel(this);
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("replayCheckingProgress"));
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  layout->addWidget(title_);
  layout->addWidget(message_);
  layout->addWidget(progress_);
  set_message(message);
  theme_key_ = rd::restyle(*this, theme, rd::checking_sheet());
}

void ReplayCheckingDialog::apply_theme(const QString& theme) {
  theme_key_ = rd::restyle(*this, theme, rd::checking_sheet());
}

void ReplayCheckingDialog::set_message(const QString& message) {
  const QString text = message.trimmed();
  // The default message is the title text itself, so this keeps it from showing twice. Hiding the
  // label also takes it out of the layout, so no empty row remains.
  if (text.isEmpty() || text == title_->text()) {
    message_->clear();
    message_->hide();
    return;
  }
  message_->setText(text);
  message_->show();
}

void ReplayCheckingDialog::set_progress(std::optional<int> value, const QString& message) {
  // A blank message leaves the current line alone, unlike set_message(), where blank hides it. A
  // caller can so move the bar without resending the text.
  if (!message.trimmed().isEmpty()) set_message(message);
  if (!value || *value < 0) {
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    return;
  }
  progress_->setRange(0, 100);
  progress_->setValue(std::clamp(*value, 0, 100));
  progress_->setTextVisible(true);
}

// ---- ReplayFailureDialog

ReplayFailureDialog::ReplayFailureDialog(QWidget* parent, const QString& title, const QString& message,
                                         bool can_start_earliest, const std::optional<QString>& theme)
    : QDialog(parent) {
  QVBoxLayout* layout = rd::frame(*this, "replayFailureDialog", 18);
  setMinimumWidth(520);
  title_ = new QLabel(title.trimmed().isEmpty() ? QStringLiteral("Replay cannot start") : title, this);
  title_->setObjectName(QStringLiteral("replayFailureTitle"));
  body_ = new QLabel(message.trimmed().isEmpty() ? QStringLiteral("Replay data is not available.") : message,
                     this);
  body_->setObjectName(QStringLiteral("replayFailureBody"));
  body_->setWordWrap(true);
  body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QDialogButtonBox(this);
  // Without the offer earliest_ stays null, which on_clicked() and earliest_button() rely on.
  if (can_start_earliest)
    earliest_ = buttons->addButton(QStringLiteral("Start from earliest available point"),
                                   QDialogButtonBox::AcceptRole);
  close_ = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  // Listens to clicked rather than accepted and rejected, so one handler sees which button it was
  // and records the choice before the dialog closes.
  connect(buttons, &QDialogButtonBox::clicked, this, [this](QAbstractButton* button) { on_clicked(button); });
  layout->addWidget(title_);
  layout->addWidget(body_);
  layout->addWidget(buttons);
  theme_key_ = rd::restyle(*this, theme, rd::failure_sheet());
}

void ReplayFailureDialog::apply_theme(const QString& theme) {
  theme_key_ = rd::restyle(*this, theme, rd::failure_sheet());
}

// Sets choice_ before accept() or reject(), since those end exec() and the caller reads choice()
// next. Escape or the window's close button do not come through here; then the initial "close" of
// choice_ stands.
void ReplayFailureDialog::on_clicked(QAbstractButton* button) {
  if (earliest_ && button == earliest_) {
    choice_ = "earliest";
    accept();
    return;
  }
  choice_ = "close";
  reject();
}

// ---- ReplayParticipantChangeDialog

ReplayParticipantChangeDialog::ReplayParticipantChangeDialog(QWidget* parent, const QString& message,
                                                             const std::optional<QString>& theme)
    : QMessageBox(parent) {
  setObjectName(QStringLiteral("replayParticipantChangeDialog"));
  setIcon(QMessageBox::Warning);
  setWindowTitle(QLatin1String(rd::kWindowTitle));
  setWindowModality(Qt::WindowModal);
  setText(QStringLiteral("Replay is active"));
  setInformativeText(
      message.trimmed().isEmpty()
          ? QStringLiteral("Changing this chart may fail the active replay if enough data is not available.")
          : message);
  // With No as the default, pressing Enter right away declines, so agreeing takes a deliberate
  // step.
  setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  setDefaultButton(QMessageBox::No);
  theme_key_ = rd::restyle(*this, theme, rd::change_sheet());
}

void ReplayParticipantChangeDialog::apply_theme(const QString& theme) {
  theme_key_ = rd::restyle(*this, theme, rd::change_sheet());
}

}  // namespace vantrel
