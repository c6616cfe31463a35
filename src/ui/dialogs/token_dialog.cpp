/*
 * Asks for a token and a region, has them verified on a worker thread and stores them before the
 * dialog is accepted. _submit starts the check and returns; its answer arrives in _on_verify_done
 * or _on_verify_failed, which drop it if the dialog was rejected or a newer check has begun.
 * generation_ and closed_ carry that rule, while _set_busy holds the controls off during a check.
 * result_ is filled only after a valid answer whose token could be saved.
 */
#include "ui/dialogs/token_dialog.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/async.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"

namespace vantrel {

namespace token_dialog_cpp {

constexpr const char* kRed = "#c62828";
constexpr const char* kBlue = "#0b5394";
constexpr const char* kOrange = "#ef6c00";
constexpr int kRestartNoteMs = 900;

// Tells a check that could not be completed from a token that was refused; it affects only the
// heading of the message. rfind from position 0 is a prefix test, so "HTTP_503" matches and
// "X_HTTP_503" does not.
bool infrastructure_failure(const auth::VerifyResult& result, const std::string& code) {
  return !result.ok || code.rfind("HTTP_", 0) == 0 || code.rfind("NETWORK_", 0) == 0 ||
         code == "BAD_RESPONSE" || code == "BASE_URL_MISSING";
}

}  // namespace token_dialog_cpp

TokenDialog::TokenDialog(CandleStore& store, QWidget* parent) : TokenDialog(store, parent, Options{}) {}

TokenDialog::TokenDialog(CandleStore& store, QWidget* parent, Options options)
    : QDialog(parent),
      store_(store),
      context_(options.context.trimmed().toLower()),
      allow_show_token_(options.allow_show_token) {
  qRegisterMetaType<auth::VerifyResult>();
  // Must come before _build, which chooses the button texts by context.
  if (context_.isEmpty()) context_ = QStringLiteral("startup");
  // The order matters: _load writes into controls that _build creates, and the size is measured
  // once they are filled.
  _build();
  _load();
  _center_on_screen();
}

TokenDialog::~TokenDialog() = default;

void TokenDialog::_build() {
  setWindowTitle(QStringLiteral("Authentication"));
  setWindowModality(Qt::ApplicationModal);
  setLayoutDirection(Qt::LeftToRight);
  setMinimumSize(TOKEN_DIALOG_MIN_WIDTH, TOKEN_DIALOG_MIN_HEIGHT);
  const bool startup = context_ == QLatin1String("startup");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(18, 16, 18, 16);
  layout->setSpacing(10);

  auto* title = new QLabel(QStringLiteral("Authentication Required"), this);
  QFont title_font = title->font();
  title_font.setBold(true);
  title_font.setPointSize(12);
  title->setFont(title_font);
  layout->addWidget(title);

  auto* hint = new QLabel(QStringLiteral("Enter your Vantrel token to continue.\n"
                                         "You can get your token from the website at /desktop/token/.\n"
                                         "Without a valid token, the app cannot start."),
                          this);
  hint->setWordWrap(true);
  layout->addWidget(hint);

  auto* region_row = new QHBoxLayout;
  region_row->setSpacing(14);
  region_row->addWidget(new QLabel(QStringLiteral("Verify against:"), this));
  // A failed lookup only leaves the brackets empty, as in "Iran ()"; the region can still be
  // chosen.
  const auto host_of = [](std::string_view region) {
    const auto host = capture("token dialog site host", [&] {
      return QString::fromStdString(config::preferred_site_host_for_region(region));
    });
    return host.ok ? host.data : QString();
  };
  iran_ = new QRadioButton(QStringLiteral("Iran (%1)").arg(host_of(config::REGION_IRAN)), this);
  outside_ = new QRadioButton(QStringLiteral("Outside Iran (%1)").arg(host_of(config::REGION_OUTSIDE)), this);
  regions_ = new QButtonGroup(this);
  regions_->setExclusive(true);
  regions_->addButton(iran_, 1);
  regions_->addButton(outside_, 2);
  region_row->addWidget(iran_);
  region_row->addWidget(outside_);
  region_row->addStretch(1);
  layout->addLayout(region_row);

  auto* token_row = new QHBoxLayout;
  token_row->setSpacing(8);
  token_edit_ = new QLineEdit(this);
  token_edit_->setEchoMode(QLineEdit::Password);
  token_edit_->setPlaceholderText(QStringLiteral("KELM-\u2026"));
  token_edit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  token_edit_->setMinimumWidth(560);
  QFont mono(QStringLiteral("Consolas"), 11);
  mono.setStyleHint(QFont::Monospace);
  token_edit_->setFont(mono);
  token_row->addWidget(token_edit_, 1);
  // eye_ stays null when the token may not be shown, so code that uses it has to check.
  if (allow_show_token_) {
    eye_ = new QToolButton(this);
    eye_->setCheckable(true);
    eye_->setAutoRaise(true);
    eye_->setText(QString::fromUtf8("\U0001F441"));
    eye_->setToolTip(QStringLiteral("Show token"));
    connect(eye_, &QToolButton::toggled, this, [this](bool on) { _toggle_show_token(on); });
    token_row->addWidget(eye_);
  }
  layout->addLayout(token_row);

  status_ = new QLabel(this);
  status_->setWordWrap(true);
  status_->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(token_dialog_cpp::kRed)));
  layout->addWidget(status_);
  layout->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(startup ? QStringLiteral("Exit") : QStringLiteral("Cancel"), this);
  // "&&" shows one ampersand instead of marking a shortcut.
  confirm_ = new QPushButton(startup ? QStringLiteral("Verify && Start") : QStringLiteral("Save"), this);
  // Keeps Enter from triggering Cancel or Exit while that button has the focus.
  cancel_->setAutoDefault(false);
  confirm_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(confirm_);
  layout->addLayout(buttons);

  connect(cancel_, &QPushButton::clicked, this, &TokenDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, [this] { _submit(); });
  // Enter in the field goes on to the dialog's default button as well. By then _submit has
  // disabled confirm_ for a non-empty token, so one key press starts one check.
  connect(token_edit_, &QLineEdit::returnPressed, this, [this] { _submit(); });
}

void TokenDialog::_load() {
  // Kept as the baseline for "changed" in _on_verify_done. It is trimmed as _submit trims its
  // input, so stray blanks do not count as a change.
  initial_token_ = trim(general_settings::get_desktop_token(store_));
  // Any region other than REGION_OUTSIDE selects the Iran button.
  initial_region_ = auth::get_auth_region(store_);
  (initial_region_ == config::REGION_OUTSIDE ? outside_ : iran_)->setChecked(true);
  if (!initial_token_.empty()) token_edit_->setText(QString::fromStdString(initial_token_));
}

void TokenDialog::_center_on_screen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // With no screen to measure, the dialog keeps its size and place.
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  adjustSize();
  // Takes the largest of the current size, the hints and the minimums, so that centring does not
  // shrink the dialog below what its controls need.
  const int w = std::max(
      {width(), sizeHint().width(), minimumSizeHint().width(), minimumWidth(), TOKEN_DIALOG_MIN_WIDTH});
  const int h = std::max(
      {height(), sizeHint().height(), minimumSizeHint().height(), minimumHeight(), TOKEN_DIALOG_MIN_HEIGHT});
  resize(w, h);
  // Rounds down for negative values too, where plain division rounds toward zero: -5 gives -3 and
  // not -2. The difference is negative when the dialog is larger than the screen area.
  const auto half_floor = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
  move(area.x() + half_floor(area.width() - width()), area.y() + half_floor(area.height() - height()));
}

void TokenDialog::_submit() {
  namespace t = token_dialog_cpp;
  const std::string token = trim(token_edit_->text().toStdString());
  if (token.empty()) {
    _set_status(QStringLiteral("Please enter your token."), QLatin1String(t::kRed));
    return;
  }
  const std::string region =
      outside_->isChecked() ? std::string(config::REGION_OUTSIDE) : std::string(config::REGION_IRAN);
  const std::string base = trim(auth::auth_base_url_for_region(region));
  _set_status(QStringLiteral("Verifying token..."), QLatin1String(t::kBlue));
  _set_busy(true);

  // An earlier verification still running is left to end; its answer no
  // longer counts once the generation moved on.
  const int generation = ++generation_;
  // The job works on copies of base, token and region and leaves the dialog alone, as it runs on
  // another thread. The answer handler keeps the same token and region, so what gets saved is what
  // was checked, not what the fields hold later.
  run_off_thread(
      this, "token dialog verify",
      [base, token, region] {
        // The dialog moves the site base itself, and only while it still wants the answer.
        return auth::verify_token_without_switching(base, token, TOKEN_DIALOG_VERIFY_TIMEOUT_S, region);
      },
      [this, token, region, generation](Result<auth::VerifyResult> answer) {
        // ok here means only that the call came back with an answer; whether the token is accepted
        // is in answer.data.valid.
        if (answer.ok) {
          _on_verify_done(answer.data, token, region, generation);
        } else {
          _on_verify_failed(QString::fromStdString(answer.error), generation);
        }
      },
      [this](std::function<void()> job) {
        // The thread outlives a closed dialog until its job ends.
        QThread* thread = QThread::create(std::move(job));
        thread->setObjectName(QStringLiteral("vantrel-token-dialog-verify"));
        // The thread has no parent, because destroying a QThread that is still running aborts the
        // program. It deletes itself once finished.
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        worker_ = thread;
        thread->start();
      });
}

void TokenDialog::_on_verify_done(const auth::VerifyResult& result, const std::string& token,
                                  const std::string& region, int generation) {
  namespace t = token_dialog_cpp;
  // Comes before _set_busy(false), so an outdated answer cannot switch the controls back on during
  // a newer check.
  if (closed_ || generation != generation_) return;
  _set_busy(false);
  if (result.valid) {
    // The server base moves only for a valid token, and an empty base leaves the current one in
    // place.
    if (!result.base_url.empty())
      (void)capture("token dialog site base", [&] { config::set_server_default(result.base_url); });
    // Saved before the region: on failure the region and result_ stay as they were and the dialog
    // remains open for another try.
    const Result<std::string> saved = general_settings::set_desktop_token(store_, token);
    // A token that was not kept is never reported as saved.
    if (!saved.ok) {
      _set_status(QStringLiteral("Token could not be saved.\n") + QString::fromStdString(saved.error),
                  QLatin1String(t::kRed));
      return;
    }
    auth::set_auth_region(store_, region);
    const bool changed = token != initial_token_ || region != initial_region_;
    result_ = TokenDialogResult{token, region, changed};
    // Only a real change made from the settings shows the restart note first; at startup, or with
    // the same token and region, the dialog closes at once.
    if (context_ == QLatin1String("settings") && changed) {
      _set_status(QStringLiteral("Saved. Vantrel will restart to apply authentication changes."),
                  QLatin1String(t::kOrange), true);
      // Off again so that token and region cannot be edited while the note is shown.
      _set_busy(true);
      QTimer::singleShot(t::kRestartNoteMs, this, [this] {
        // Escape or the window's close button can still reject the dialog during the wait, and it
        // must not be accepted after that.
        if (!closed_) accept();
      });
    } else {
      accept();
    }
    return;
  }
  std::string reason = trim(result.reason);
  if (reason.empty()) reason = "Token is invalid.";
  std::string code = trim(result.reason_code);
  if (code.empty()) code = "INVALID";
  // The code "HTTP_502" gives "Verification failed. (HTTP_502)"; an ok answer without a code gives
  // "Invalid token. (INVALID)".
  const QString head = t::infrastructure_failure(result, code) ? QStringLiteral("Verification failed. (%1)")
                                                               : QStringLiteral("Invalid token. (%1)");
  _set_status(head.arg(QString::fromStdString(code)) + QLatin1Char('\n') + QString::fromStdString(reason),
              QLatin1String(t::kRed));
}

void TokenDialog::_on_verify_failed(const QString& error, int generation) {
  // The same test as in _on_verify_done: an error from an abandoned check must not replace the
  // newer status.
  if (closed_ || generation != generation_) return;
  _set_busy(false);
  _set_status(QStringLiteral("Verification failed.\n") + error, QLatin1String(token_dialog_cpp::kRed));
}

void TokenDialog::_set_busy(bool busy) {
  // Includes cancel_, yet Escape still reaches reject() during a check. eye_ may be null.
  for (QWidget* w : std::initializer_list<QWidget*>{confirm_, cancel_, token_edit_, iran_, outside_, eye_}) {
    if (w) w->setEnabled(!busy);
  }
}

void TokenDialog::_set_status(const QString& text, const QString& color, bool bold) {
  // The whole style is replaced each time, so bold lasts only until the next status.
  status_->setStyleSheet(
      QStringLiteral("color: %1;%2").arg(color, bold ? QStringLiteral(" font-weight: bold;") : QString()));
  status_->setText(text);
}

void TokenDialog::_toggle_show_token(bool shown) {
  token_edit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
  if (eye_) eye_->setToolTip(shown ? QStringLiteral("Hide token") : QStringLiteral("Show token"));
}

void TokenDialog::reject() {
  // Whatever the running verification says later no longer counts.
  closed_ = true;
  ++generation_;
  // Called last because it emits signals whose receivers may run at once and should find the
  // dialog already marked closed.
  QDialog::reject();
}

}  // namespace vantrel
