/*
 * Runs the risk statement as a modal dialog and turns the user's answer into a receipt and an
 * upload report. The constructor lays out the text, tick boxes and buttons; scrolling, a changed
 * scroll range and every toggle lead to _update_accept_enabled, whose result accept() reads back
 * from the button. request_local_meta_consent keeps the dialog on its stack, so the source, ticks
 * and scroll position can still be read after it closes.
 */
#include "ui/accounts/darid_izor/consent_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/result.h"
#include "core/value_rules.h"
#include "desktop_api/local_meta_consent.h"
#include "local_meta/consent.h"
#include "ui/accounts/darid_izor/host.h"

namespace vantrel {

namespace local_meta_consent_dialog_cpp {

const QString DARK_BORDER = QStringLiteral("#FFD54A");
const QString LIGHT_BORDER = QStringLiteral("#6B7280");
// Right on screen: a plain AlignRight flips to the left in a right-to-left layout.
constexpr Qt::Alignment RIGHT = Qt::AlignRight | Qt::AlignAbsolute;

// The length is passed along because a string_view need not end in a null character.
QString q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Trimmed and lowercased so that the constructor's exact comparison works: " First_Trade " becomes
// "first_trade".
std::string normalized_source(std::string_view source) {
  std::string s = trim(source);
  // Taking unsigned char matters: a negative char other than EOF passed to std::tolower is
  // undefined behaviour.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s.empty() ? std::string("account_add") : s;
}

// Keeps a caption in the account panel from standing with nothing after it.
QString dash_if_empty(const std::string& value) {
  const std::string v = trim(value);
  return v.empty() ? QStringLiteral("\u2014") : q(v);
}

QString document_text() {
  QString text;
  text += QStringLiteral("شناسه سند: ") + q(LOCAL_META_CONSENT_DOCUMENT_ID) + QLatin1Char('\n');
  text += QStringLiteral("نسخه سند: ") + q(LOCAL_META_CONSENT_DOCUMENT_VERSION) + QLatin1Char('\n');
  text +=
      QStringLiteral("تاریخ لازم\u200cالاجرا: ") + q(LOCAL_META_CONSENT_EFFECTIVE_DATE) + QLatin1Char('\n');
  text += QLatin1Char('\n');
  text += q(LOCAL_META_CONSENT_BODY);
  return text;
}

}  // namespace local_meta_consent_dialog_cpp

// ---- ConsentCheckBox

ConsentCheckBox::ConsentCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  // The colour is mirrored as a "#rrggbb" name in a dynamic property, readable through Qt's
  // property system. Whoever changes border_ must update both.
  setProperty("consentIndicatorBorderColor", border_.name());
}

void ConsentCheckBox::set_indicator_border_color(const QString& color) {
  const QColor next(color);
  // The equality test spares a repaint when the theme is reapplied unchanged on show.
  if (!next.isValid() || next == border_) return;
  border_ = next;
  setProperty("consentIndicatorBorderColor", border_.name());
  update();
}

void ConsentCheckBox::paintEvent(QPaintEvent* event) {
  // The platform's box is painted first, so the frame lies on top of it.
  QCheckBox::paintEvent(event);
  // A partly ticked box shows a mark of its own.
  if (checkState() != Qt::Unchecked) return;
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  if (!indicator.isValid() || indicator.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setBrush(Qt::NoBrush);
  QPen pen(border_);
  pen.setWidth(2);
  painter.setPen(pen);
  // The 2 wide pen reaches 1 to each side of its path, so the path is inset by 1 to stay within
  // the indicator: a 16 by 16 box gets a 14 by 14 outline.
  painter.drawRoundedRect(QRectF(indicator.adjusted(1, 1, -1, -1)), 3, 3);
}

// ---- LocalMetaConsentDialog

std::string consent_theme_mode() {
  const QVariant property = qApp ? qApp->property("theme") : QVariant();
  const std::string mode =
      property.isValid() ? trim(property.toString().toLower().toStdString()) : std::string();
  if (mode == "dark" || mode == "light") return mode;
  // Reached for an unset theme or any other word. Lightness runs from 0 to 255, so 127 gives
  // "dark" and 128 gives "light".
  return QApplication::palette().color(QPalette::Window).lightness() < 128 ? "dark" : "light";
}

// Widgets are created with the dialog as parent, so Qt deletes them with it and the members are
// plain pointers that own nothing. An account that is not a JSON object is replaced by an empty
// one before its fields are read.
LocalMetaConsentDialog::LocalMetaConsentDialog(const Json& account, std::string_view source, QWidget* parent)
    : QDialog(parent),
      account_(account.is_object() ? account : Json::object()),
      source_(local_meta_consent_dialog_cpp::normalized_source(source)) {
  using namespace local_meta_consent_dialog_cpp;
  // The source changes wording only: the context hint and the accept caption. Any value other than
  // "first_trade" gets the account-adding text.
  const bool first_trade = source_ == "first_trade";
  setObjectName(QStringLiteral("localMetaConsentDialog"));
  setWindowTitle(QStringLiteral("بیانیه ریسک استفاده از متاتریدر محلی"));
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setLayoutDirection(Qt::RightToLeft);
  resize(980, 780);
  setMinimumSize(780, 650);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 16);
  layout->setSpacing(10);

  auto* title =
      new QLabel(q(LOCAL_META_CONSENT_TITLE).replace(QLatin1Char('\n'), QStringLiteral(" — ")), this);
  title->setObjectName(QStringLiteral("localMetaConsentTitle"));
  title->setWordWrap(true);
  title->setAlignment(RIGHT | Qt::AlignVCenter);
  QFont title_font = title->font();
  title_font.setBold(true);
  // Two points above the default font, but at least 12. A default font sized in pixels reports -1,
  // which gives max(12, 1) = 12.
  title_font.setPointSize(std::max(12, QFont().pointSize() + 2));
  title->setFont(title_font);
  layout->addWidget(title);

  const ConsentAccountDisplay display = consent_account_display(account_);
  const QString account_text =
      QStringLiteral("حساب موضوع این تأییدیه:") + QStringLiteral("  ") +
      dash_if_empty(display.account_number) + QLatin1Char('\n') + QStringLiteral("سرور بروکر:") +
      QStringLiteral("  ") + dash_if_empty(display.server_name) + QStringLiteral("    |    ") +
      QStringLiteral("پایانه:") + QStringLiteral("  ") + dash_if_empty(display.terminal_name);
  auto* account_label = new QLabel(account_text, this);
  account_label->setObjectName(QStringLiteral("localMetaConsentAccount"));
  // Without this, QLabel guesses the format and could render markup found in an account's server
  // or terminal name.
  account_label->setTextFormat(Qt::PlainText);
  account_label->setWordWrap(true);
  account_label->setAlignment(RIGHT);
  account_label->setFrameShape(QFrame::StyledPanel);
  account_label->setContentsMargins(10, 8, 10, 8);
  layout->addWidget(account_label);

  document_ = new QTextBrowser(this);
  document_->setObjectName(QStringLiteral("localMetaConsentDocument"));
  document_->setReadOnly(true);
  document_->setOpenExternalLinks(false);
  document_->setOpenLinks(false);
  document_->setLayoutDirection(Qt::RightToLeft);
  document_->setMinimumHeight(280);
  document_->setPlainText(document_text());
  // The only widget with a stretch factor, so extra window height goes to the statement.
  layout->addWidget(document_, 1);

  scroll_hint_ = new QLabel(QStringLiteral("برای فعال شدن دکمه پذیرش، متن را تا انتها مطالعه کنید."), this);
  scroll_hint_->setObjectName(QStringLiteral("localMetaConsentScrollHint"));
  scroll_hint_->setAlignment(RIGHT);
  layout->addWidget(scroll_hint_);

  // checks_ must keep the order of this table, because acknowledgement_states pairs box and id by
  // index.
  for (const ConsentAcknowledgement& ack : LOCAL_META_CONSENT_ACKNOWLEDGEMENTS) {
    auto* box = new ConsentCheckBox(q(ack.text), this);
    box->setObjectName(QStringLiteral("localMetaConsentAck_") + q(ack.id));
    box->setLayoutDirection(Qt::RightToLeft);
    box->setCursor(Qt::PointingHandCursor);
    box->setChecked(false);
    connect(box, &QCheckBox::toggled, this, [this] { _update_accept_enabled(); });
    checks_.push_back(box);
    layout->addWidget(box);
  }

  auto* context = new QLabel(
      first_trade
          ? QStringLiteral("نکته ایمنی: پس از ثبت این پذیرش، درخواست معاملاتی فعلی ارسال نمی\u200cشود. برای "
                           "جلوگیری از ارسال سفارش با قیمت قدیمی، معامله را یک\u200cبار دیگر ثبت کنید.")
          : QStringLiteral("بدون پذیرش این بیانیه، افزودن و فعال\u200cسازی این حساب متاتریدر محلی انجام "
                           "نمی\u200cشود."),
      this);
  context->setObjectName(QStringLiteral("localMetaConsentContextHint"));
  context->setWordWrap(true);
  context->setAlignment(RIGHT);
  layout->addWidget(context);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(0, 4, 0, 0);
  buttons->setSpacing(8);
  buttons->addStretch(1);
  reject_button_ = new QPushButton(QStringLiteral("نمی\u200cپذیرم / بازگشت"), this);
  reject_button_->setObjectName(QStringLiteral("localMetaConsentReject"));
  reject_button_->setCursor(Qt::PointingHandCursor);
  // Push buttons in a dialog are auto-default unless told otherwise, which would let Enter press
  // one. Both buttons turn it off.
  reject_button_->setAutoDefault(false);
  accept_button_ = new QPushButton(first_trade ? QStringLiteral("می\u200cپذیرم و قابلیت را فعال می\u200cکنم")
                                               : QStringLiteral("می\u200cپذیرم و حساب را فعال می\u200cکنم"),
                                   this);
  accept_button_->setObjectName(QStringLiteral("localMetaConsentAccept"));
  accept_button_->setCursor(Qt::PointingHandCursor);
  accept_button_->setAutoDefault(false);
  // Stays off until _update_accept_enabled finds the end reached and every box ticked.
  accept_button_->setEnabled(false);
  buttons->addWidget(reject_button_);
  buttons->addWidget(accept_button_);
  layout->addLayout(buttons);
  connect(reject_button_, &QPushButton::clicked, this, &QDialog::reject);
  connect(accept_button_, &QPushButton::clicked, this, &LocalMetaConsentDialog::accept);

  QScrollBar* bar = document_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this] { _update_accept_enabled(); });
  // Resizing wraps the text anew and can bring its end into view, or push it out, without the
  // scroll value changing.
  connect(bar, &QScrollBar::rangeChanged, this, [this] { _update_accept_enabled(); });
  // The first check waits for the event loop: before layout the scroll maximum may still be 0,
  // which would read as a text that fits.
  QTimer::singleShot(0, this, [this] { _update_accept_enabled(); });
  apply_indicator_theme();
}

Json LocalMetaConsentDialog::acknowledgement_states() const {
  Json states = Json::object();
  // Bounded by both sizes, so neither list is read past its end.
  for (std::size_t i = 0; i < checks_.size() && i < LOCAL_META_CONSENT_ACKNOWLEDGEMENTS.size(); ++i)
    states[LOCAL_META_CONSENT_ACKNOWLEDGEMENTS[i].id] = checks_[i]->isChecked();
  return states;
}

bool LocalMetaConsentDialog::document_was_scrolled_to_end() const {
  const QScrollBar* bar = document_ ? document_->verticalScrollBar() : nullptr;
  if (!bar) return true;
  // With a maximum of 500, a value of 498 counts as the end and 497 does not. The present position
  // is read, not remembered, so scrolling back up disables accept again.
  return bar->maximum() <= 0 || bar->value() >= bar->maximum() - 2;
}

void LocalMetaConsentDialog::_update_accept_enabled() {
  const bool at_end = document_was_scrolled_to_end();
  // std::all_of is true for an empty range, so the first test keeps accept off when there are no
  // boxes.
  const bool all_ticked = !checks_.empty() && std::all_of(checks_.begin(), checks_.end(),
                                                          [](QCheckBox* b) { return b->isChecked(); });
  if (accept_button_) accept_button_->setEnabled(at_end && all_ticked);
  // The hint follows the scroll position alone; ticking boxes does not change its text.
  if (scroll_hint_)
    scroll_hint_->setText(
        at_end ? QStringLiteral("متن تا انتها نمایش داده شد؛ همه گزینه\u200cهای تأیید را انتخاب کنید.")
               : QStringLiteral("برای فعال شدن دکمه پذیرش، متن را تا انتها مطالعه کنید."));
}

// QDialog::accept is a virtual slot that code can call without a click, so the button's condition
// is checked here as well.
void LocalMetaConsentDialog::accept() {
  if (!accept_button_ || !accept_button_->isEnabled()) return;
  QDialog::accept();
}

void LocalMetaConsentDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The theme may have changed between construction and display.
  apply_indicator_theme();
}

void LocalMetaConsentDialog::apply_indicator_theme() {
  using namespace local_meta_consent_dialog_cpp;
  const QString color = consent_theme_mode() == "dark" ? DARK_BORDER : LIGHT_BORDER;
  for (ConsentCheckBox* box : checks_) box->set_indicator_border_color(color);
}

// ---- the request

std::optional<Json> request_local_meta_consent(QWidget* parent, const Json& account, std::string_view source,
                                               std::string_view app_version, std::string_view installation_id,
                                               CandleStore* store) {
  LocalMetaConsentDialog dialog(account, source, parent);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  std::optional<Json> receipt;
  if (accepted) {
    (void)capture("request_local_meta_consent.build_record", [&] {
      // Uses the dialog's normalized source, not the argument, so receipt and queued decision name
      // the same one.
      receipt = build_local_meta_consent_record(account, dialog.source(), app_version, installation_id);
    });
  }
  if (store) {
    ConsentDecision decision;
    decision.account = account.is_object() ? account : Json::object();
    // The receipt decides, not the button pressed: if building it fails, the decision is queued as
    // rejected and the caller gets nothing.
    decision.decision = receipt ? "accepted" : "rejected";
    decision.source = dialog.source();
    decision.app_version = std::string(app_version);
    decision.installation_id = std::string(installation_id);
    decision.evidence = receipt;
    // Filled in for a rejection too, which then reports the boxes ticked and the scroll position
    // at closing.
    decision.acknowledgements = dialog.acknowledgement_states();
    decision.document_scrolled_to_end = dialog.document_was_scrolled_to_end();
    // The decision stands whether or not its report could be queued. Inside
    // the main window the upload joins its workers, so that closing it waits
    // for the upload instead of leaving it running past the store.
    LocalMetaHost* host = find_local_meta_host(parent);
    (void)capture("request_local_meta_consent.queue", [&] {
      // With a host the flag is false and the upload runs on the tracked thread below; without one
      // it is true and no thread is started here. A failed queueing also ends here.
      if (!queue_local_meta_consent_decision(*store, decision, host == nullptr).ok || !host) return;
      QThread* flush = make_local_meta_consent_report_flush(*store);
      // Tracked before it starts, so the thread never runs unknown to the window.
      host->track_local_meta_worker(flush);
      flush->start();
    });
  }
  return receipt;
}

}  // namespace vantrel
