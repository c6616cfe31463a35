#include "ui/journal/trade_journal_dialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

#include "core/journal_settings.h"
#include "core/value_rules.h"
#include "ui/journal/journal_value_form.h"

namespace vantrel {

namespace trade_journal_dialog_cpp {

constexpr const char* TITLE = "Trade Journal";
constexpr int WIDTH = 860;
constexpr int HEIGHT = 760;
constexpr int MIN_WIDTH = 700;
constexpr int MIN_HEIGHT = 560;

struct Palette {
  const char* background;
  const char* card;
  const char* text;
  const char* muted;
  const char* border;
  const char* button;
  const char* input;
  const char* check_border;
  const char* check_hover;
  const char* check_disabled;
  // The fields' edges: the card border is too faint for a field on its card.
  const char* edge;
};

constexpr Palette DARK = {"#0a0d12", "#111820", "#f5d94f", "#b7aa70", "rgba(255,213,74,70)", "#18202a",
                          "#05070a", "#f5d94f", "#fff0a3", "#665f3b", "rgba(255,213,74,140)"};
constexpr Palette LIGHT = {"#ffffff", "#f6f8fb", "#111827", "#4b5563", "rgba(0,0,0,45)", "#eef2f7",
                           "#ffffff", "#7a6500", "#a88400", "#a8adb5", "rgba(0,0,0,128)"};

QString style_sheet(const Palette& p) {
  // %1 background, %2 card, %3 text, %4 muted, %5 border, %6 button,
  // %7 input, %8 check box border, %9 check box hover, %10 disabled, %11 field edge.
  // Every type selector weighs the same and the later rule wins, so the
  // catch-all comes first and the dialog and the inputs override it.
  const QString sheet = QStringLiteral(
      "QWidget { background: transparent; }"
      "QScrollArea { background: transparent; border: none; }"
      "QDialog { background: %1; color: %3; }"
      // Style sheet colours are not inherited: plain labels take the text colour here.
      "QLabel { color: %3; }"
      "QLabel#journalTitle { font-size: 18px; font-weight: 700; }"
      "QLabel#journalSummary, QLabel#journalEmpty { color: %4; }"
      "QLabel#journalRequired { color: %3; font-weight: 700; }"
      "QLabel#journalTypeBadge { color: %4; border: 1px solid %5; border-radius: 8px; padding: 2px 7px; }"
      "QFrame#journalField { background: %2; border: 1px solid %5; border-radius: 8px; }"
      "QLabel#journalFieldLabel { color: %3; font-weight: 700; }"
      "QLabel#journalSwitchLabel { color: %3; font-weight: 700; }"
      "QLineEdit, QDoubleSpinBox, QComboBox, QPlainTextEdit, QTextEdit { background: %7; color: %3;"
      " border: 1px solid %11; border-radius: 6px; padding: 6px; }"
      "QCheckBox { color: %3; spacing: 8px; padding: 2px 0px; }"
      "QCheckBox::indicator { width: 17px; height: 17px; border: 2px solid %8; border-radius: 4px;"
      " background: %7; }"
      "QCheckBox::indicator:hover { border-color: %9; }"
      "QCheckBox::indicator:checked { background: %8; border-color: %8; }"
      "QCheckBox::indicator:checked:hover { background: %9; border-color: %9; }"
      "QCheckBox::indicator:disabled { border-color: %10; background: transparent; }"
      "QSlider::groove:horizontal { border: 1px solid %5; height: 6px; background: %7; border-radius: 3px; }"
      "QSlider::handle:horizontal { background: %3; border: 1px solid %5; width: 14px; margin: -5px 0px;"
      " border-radius: 7px; }"
      "QToolButton { background: %6; color: %3; border: 1px solid %5; border-radius: 5px; min-width: 24px;"
      " min-height: 22px; }"
      "QPushButton { background: %6; color: %3; border: 1px solid %5; border-radius: 7px;"
      " padding: 6px 12px; }"
      "QDialogButtonBox QPushButton { min-width: 86px; }");
  return sheet
      .arg(QLatin1String(p.background), QLatin1String(p.card), QLatin1String(p.text), QLatin1String(p.muted),
           QLatin1String(p.border), QLatin1String(p.button), QLatin1String(p.input),
           QLatin1String(p.check_border), QLatin1String(p.check_hover))
      .arg(QLatin1String(p.check_disabled), QLatin1String(p.edge));
}

}  // namespace trade_journal_dialog_cpp

TradeJournalDialog::TradeJournalDialog(TradeJournalDialogArgs args)
    : QDialog(args.parent), required_(args.required), settings_(normalize_journal_settings(args.settings)) {
  const QString theme = args.theme.trimmed().toLower();
  dark_ = theme.isEmpty() || theme == QLatin1String("dark");
  const std::optional<Json> key =
      args.trade_id.empty() ? std::nullopt : std::optional<Json>(Json(args.trade_id));
  entry_ = normalize_journal_entry(args.entry, key);
  const std::string own = to_text(entry_.value("trade_id", Json("")));
  trade_id_ = !own.empty() ? own : args.trade_id;
  _build(args);
  _apply_style();
}

void TradeJournalDialog::_build(const TradeJournalDialogArgs& args) {
  using namespace trade_journal_dialog_cpp;
  setObjectName(QStringLiteral("tradeJournalDialog"));
  setWindowTitle(QString::fromLatin1(TITLE));
  setModal(true);
  resize(WIDTH, HEIGHT);
  setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(14, 14, 14, 12);
  root->setSpacing(10);

  auto* title = new QLabel(QString::fromLatin1(TITLE), this);
  title->setObjectName(QStringLiteral("journalTitle"));
  root->addWidget(title);
  if (!args.summary.isEmpty()) {
    auto* summary = new QLabel(args.summary, this);
    summary->setObjectName(QStringLiteral("journalSummary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    root->addWidget(summary);
  }
  if (required_) {
    auto* required = new QLabel(QString::fromLatin1(TRADE_JOURNAL_REQUIRED_TEXT), this);
    required->setObjectName(QStringLiteral("journalRequired"));
    required->setWordWrap(true);
    root->addWidget(required);
  }

  scroll_ = new JournalWheelScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll_);
  auto* content_layout = new QVBoxLayout(content);
  content_layout->setContentsMargins(0, 0, 0, 0);
  content_layout->setSpacing(0);
  form_ = new JournalValueForm(settings_.value("fields", Json::array()), entry_.value("values", Json::object()),
                               content);
  content_layout->addWidget(form_, 1);
  scroll_->setWidget(content);
  root->addWidget(scroll_, 1);

  const QDialogButtonBox::StandardButtons which =
      required_ ? QDialogButtonBox::Save : QDialogButtonBox::Save | QDialogButtonBox::Cancel;
  auto* buttons = new QDialogButtonBox(which, this);
  save_ = buttons->button(QDialogButtonBox::Save);
  cancel_ = buttons->button(QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { _save(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
  root->addWidget(buttons);
}

void TradeJournalDialog::_apply_style() {
  using namespace trade_journal_dialog_cpp;
  setStyleSheet(style_sheet(dark_ ? DARK : LIGHT));
}

Json TradeJournalDialog::get_entry() const {
  const std::string video = to_text(entry_.value("video_path", Json("")));
  return make_journal_entry(Json(trade_id_), form_ ? form_->values() : Json::object(), entry_, video);
}

void TradeJournalDialog::_save() {
  _allow_close = true;
  accept();
}

void TradeJournalDialog::reject() {
  if (!_may_leave()) return;
  QDialog::reject();
}

void TradeJournalDialog::closeEvent(QCloseEvent* event) {
  if (!_may_leave()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TradeJournalDialog::keyPressEvent(QKeyEvent* event) {
  if (required_ && event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace vantrel
