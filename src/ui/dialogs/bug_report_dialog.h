#pragma once
// The "Bug Report" window: a title and a text sent to the site with the
// user's desktop token, nothing else about the machine. The post runs on a
// worker that the caller's launcher starts (the window tracks it), so
// closing the dialog mid-send never ends a running thread: the answer goes
// to the dialog while it lives, else to the caller's `orphaned`.
#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vantrel {

class CandleStore;
class ShellPrompts;

inline constexpr const char* BUG_REPORT_PATH = "api/public/bug-report/";
inline constexpr const char* BUG_REPORT_USER_AGENT = "Vantrel-KELM-BugReport";
inline constexpr int BUG_REPORT_MAX_CODE_POINTS = 5000;
inline constexpr double BUG_REPORT_TIMEOUT_S = 20.0;

struct BugReportPayload {
  std::string title;  // trimmed, not empty
  std::string text;   // trimmed, not empty, at most 5,000 code points
};

namespace bug_report {

// The base without trailing "/", one "/" and the path; "" for an empty base.
std::string endpoint(std::string_view base_url);
// The answer's text by the reply rules: the success text, or the failure.
Result<std::string> read_reply(int status, const std::string& body);
// One blocking POST; the success text or why it failed. Never throws. A
// raised `cancel` gives the exchange up ("cancelled").
Result<std::string> send(const std::string& base_url, const std::string& token,
                         const BugReportPayload& report, double timeout_s = BUG_REPORT_TIMEOUT_S,
                         std::shared_ptr<const std::atomic<bool>> cancel = nullptr);

}  // namespace bug_report

struct BugReportDialogArgs {
  CandleStore* store = nullptr;     // the desktop token is read from it
  ShellPrompts* prompts = nullptr;  // Qt's own boxes when none
  // Starts the send job (a Launcher of core/async.h); the pool when empty.
  std::function<void(std::function<void()>)> launch;
  // Lives at least as long as the send; the answer is delivered on its
  // thread. The dialog itself when none, which then drops a late answer.
  QObject* outlives = nullptr;
  // A late answer once the dialog is gone: ok and its text.
  std::function<void(bool, const QString&)> orphaned;
  double timeout_s = BUG_REPORT_TIMEOUT_S;
  // Raised by whoever must not wait for a send (the window's shutdown).
  std::shared_ptr<const std::atomic<bool>> cancel;
  QWidget* parent = nullptr;
};

class BugReportDialog : public QDialog {
  Q_OBJECT
 public:
  explicit BugReportDialog(BugReportDialogArgs args);

  // The controls, for the caller's tests.
  QLineEdit* title_edit() const { return title_; }
  QPlainTextEdit* text_edit() const { return text_; }
  QPushButton* send_button() const { return send_; }
  QPushButton* cancel_button() const { return cancel_; }
  bool sending() const { return sending_; }

 private:
  void _build();
  void _send();
  void _on_answer(const Result<std::string>& answer);
  void _set_busy(bool busy);
  ShellPrompts& _prompts();

  BugReportDialogArgs args_;
  QLineEdit* title_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QPushButton* send_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool sending_ = false;
};

}  // namespace vantrel
