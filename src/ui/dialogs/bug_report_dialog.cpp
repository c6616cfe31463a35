/*
 * Shows a modal form, checks its title, text and token on the GUI thread, then posts them as JSON
 * from a worker and shows the outcome. Control runs from _send through bug_report::send to
 * read_reply, and the answer comes back to _on_answer, or to the orphaned callback when the dialog
 * is gone. sending_ and the two buttons keep one report in flight at a time. Failures travel as
 * Result errors whose text is shown to the user.
 */
#include "ui/dialogs/bug_report_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include "auth/token_auth.h"
#include "core/async.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "core/http_request.h"
#include "core/value_rules.h"
#include "desktop_api/site_http.h"
#include "ui/common/shell_dialogs.h"

namespace vantrel {

namespace bug_report_dialog_cpp {

constexpr const char* TITLE = "Bug Report";

// The first `count` code points of a UTF-8 text.
std::string first_code_points(const std::string& text, int count) {
  const QList<uint> points = QString::fromStdString(text).toUcs4();
  // Counted in code points, so the cut never falls inside a multi-byte character; a text of
  // exactly `count` points comes back unchanged.
  if (points.size() <= count) return text;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), count).toStdString();
}

// An id as the success text shows it: text as it is, numbers in their JSON form.
std::string id_text(const Json& id) {
  return id.is_string() ? id.get<std::string>() : id.dump();
}

}  // namespace bug_report_dialog_cpp

namespace bug_report {

std::string endpoint(std::string_view base_url) {
  const std::string base = site_http::strip_base(base_url);
  // An empty base gives an empty endpoint, which send() reports as a URL that is not configured.
  if (base.empty()) return {};
  return site_http::join(base, BUG_REPORT_PATH);
}

Result<std::string> read_reply(int status, const std::string& body) {
  using bug_report_dialog_cpp::first_code_points;
  const std::string text = site_http::utf8_lenient(body);
  // A status below 400 goes on to the body, 302 as well as 200; a 500 fails with at most 200 code
  // points of the reply.
  if (status >= 400)
    return Failure{"Server returned HTTP " + std::to_string(status) + ": " + first_code_points(text, 200)};
  std::string success = "Bug report submitted successfully.";
  if (trim(text).empty()) return Result<std::string>::success(success);
  const std::optional<Json> parsed = parse_json(text);
  // The status has already passed, so a body that is not a JSON object, such as a plain OK, still
  // counts as success, with the general message.
  if (!parsed || !parsed->is_object()) return Result<std::string>::success(success);
  const Json& ok = json_member(*parsed, "ok");
  // Only a boolean false rejects: {"ok": false, "error": "busy"} fails with "busy", while "ok": 0
  // goes on as success.
  if (ok.is_boolean() && !ok.get<bool>()) {
    const Json& error = json_member(*parsed, "error");
    if (!truthy(error)) return Failure{"Server rejected the request"};
    return Failure{bug_report_dialog_cpp::id_text(error)};
  }
  const Json& id = json_member(*parsed, "id");
  if (truthy(id)) success = "Bug report submitted. ID: " + bug_report_dialog_cpp::id_text(id);
  return Result<std::string>::success(success);
}

Result<std::string> send(const std::string& base_url, const std::string& token,
                         const BugReportPayload& report, double timeout_s,
                         std::shared_ptr<const std::atomic<bool>> cancel) {
  const std::string url = endpoint(base_url);
  if (url.empty()) return Failure{"Auth server URL is not configured"};
  const std::string sent_token = trim(token);
  if (sent_token.empty()) return Failure{"Token is missing"};
  // The token travels in a header, so the URL must pass this test before a request is built.
  if (!site_http::token_transport_allowed(url)) return Failure{site_http::PLAIN_HTTP_TOKEN_ERROR};
  HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"},
                     {"User-Agent", BUG_REPORT_USER_AGENT},
                     {"X-User-Token", sent_token}};
  request.body = dump_compact(Json{{"title", report.title}, {"text", report.text}});
  // The certificate rule of every other site call: checked, unless the
  // private site override asks for it not to be.
  request.options = config::urlopen_kwargs_for(url, timeout_s);
  request.cancel = std::move(cancel);
  const HttpResponse response = http_request(request);
  // No answer means the exchange itself failed; an HTTP error status is an answer and is judged by
  // read_reply.
  if (!response.answered()) return Failure{response.error};
  return read_reply(response.status, response.body);
}

}  // namespace bug_report

// The base is initialised before args_, so args.parent is read before args is moved from.
BugReportDialog::BugReportDialog(BugReportDialogArgs args) : QDialog(args.parent), args_(std::move(args)) {
  _build();
}

void BugReportDialog::_build() {
  setObjectName(QStringLiteral("bugReportDialog"));
  setWindowTitle(QString::fromLatin1(bug_report_dialog_cpp::TITLE));
  setWindowModality(Qt::WindowModal);
  resize(720, 560);
  setMinimumSize(640, 480);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(10);
  auto* intro = new QLabel(QStringLiteral("Describe the issue (token is used to identify you):"), this);
  intro->setWordWrap(true);
  root->addWidget(intro);

  title_ = new QLineEdit(this);
  title_->setPlaceholderText(QStringLiteral("Title"));
  title_->setLayoutDirection(Qt::RightToLeft);
  title_->setAlignment(Qt::AlignRight);
  root->addWidget(title_);

  text_ = new QPlainTextEdit(this);
  text_->setPlaceholderText(QStringLiteral("Details (max ~5000 chars recommended)"));
  text_->setMinimumHeight(340);
  text_->setLayoutDirection(Qt::RightToLeft);
  // defaultTextOption returns a copy, so it has to be set back to take effect.
  QTextOption option = text_->document()->defaultTextOption();
  option.setAlignment(Qt::AlignRight);
  option.setTextDirection(Qt::RightToLeft);
  text_->document()->setDefaultTextOption(option);
  root->addWidget(text_, 1);

  auto* row = new QHBoxLayout();
  row->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  // Otherwise Cancel would become the button Enter presses whenever it has the focus.
  cancel_->setAutoDefault(false);
  send_ = new QPushButton(QStringLiteral("Send"), this);
  send_->setDefault(true);
  row->addWidget(cancel_);
  row->addWidget(send_);
  root->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(send_, &QPushButton::clicked, this, [this] { _send(); });
}

ShellPrompts& BugReportDialog::_prompts() {
  // Built on the first call without args_.prompts and then shared by such dialogs.
  static ShellPrompts qt_boxes;
  return args_.prompts ? *args_.prompts : qt_boxes;
}

void BugReportDialog::_set_busy(bool busy) {
  sending_ = busy;
  send_->setEnabled(!busy);
  cancel_->setEnabled(!busy);
}

void BugReportDialog::_send() {
  if (sending_) return;
  const QString title_text = QString::fromLatin1(bug_report_dialog_cpp::TITLE);
  const QString title = title_->text().trimmed();
  const QString text = text_->toPlainText().trimmed();
  if (title.isEmpty() || text.isEmpty()) {
    _prompts().warning(this, title_text, QStringLiteral("Both title and text are required."));
    return;
  }
  // Code points, so a text of emoji is not counted twice.
  if (text.toUcs4().size() > BUG_REPORT_MAX_CODE_POINTS) {
    _prompts().warning(this, title_text, QStringLiteral("Text is too long (max 5000 characters)."));
    return;
  }
  const Result<std::string> token = capture("BugReportDialog.token", [this] {
    return args_.store ? general_settings::get_desktop_token(*args_.store) : std::string();
  });
  // No store, a failed read and a blank token all end here, before anything is sent.
  if (!token.ok || trim(token.data).empty()) {
    _prompts().warning(this, title_text,
                       QStringLiteral("Token is missing. Please restart the app and login again."));
    return;
  }
  // A failed lookup turns into an empty base below, so send() answers with its own error and the
  // user still gets a message.
  const Result<std::string> base =
      capture("BugReportDialog.base_url", [] { return auth::get_auth_base_url(); });
  const BugReportPayload report{title.toStdString(), text.toStdString()};
  _set_busy(true);
  // With args_.outlives as receiver the answer can still arrive after the dialog is destroyed;
  // self then reads null and the orphaned callback gets it.
  QObject* receiver = args_.outlives ? args_.outlives : this;
  QPointer<BugReportDialog> self(this);
  // The worker holds copies and never touches the dialog, whose widgets belong to the GUI thread.
  run_off_thread(
      receiver, "BugReportDialog._BugReportThread.run",
      [base = base.ok ? trim(base.data) : std::string(), token = trim(token.data), report,
       timeout_s = args_.timeout_s,
       cancel = args_.cancel] { return bug_report::send(base, token, report, timeout_s, cancel); },
      [self, orphaned = args_.orphaned](const Result<std::string>& answer) {
        if (self) {
          self->_on_answer(answer);
          return;
        }
        if (orphaned) orphaned(answer.ok, QString::fromStdString(answer.ok ? answer.data : answer.error));
      },
      args_.launch);
}

void BugReportDialog::_on_answer(const Result<std::string>& answer) {
  const QString title_text = QString::fromLatin1(bug_report_dialog_cpp::TITLE);
  if (answer.ok) {
    // The buttons stay disabled while the message is open, since accept() closes the form right
    // after.
    sending_ = false;
    _prompts().information(this, title_text, QString::fromStdString(answer.data));
    accept();
    return;
  }
  // Enabled again before the warning, with the entered text untouched, so the user can retry.
  _set_busy(false);
  _prompts().warning(this, title_text, QString::fromStdString(answer.error));
}

}  // namespace vantrel
