#pragma once
// The modal authentication dialog: the desktop token and the region whose
// site verifies it. Verification runs on a short-lived worker thread
// (run_off_thread, answered only while the dialog lives); only
// a token the site calls valid is stored, with the region, and handed back.
// A dialog that was cancelled or closed drops a verification that answers
// later: nothing is stored and the site base stays where it was.
#include <QDialog>
#include <QPointer>
#include <QThread>

#include <optional>
#include <string>

#include "auth/token_auth.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace vantrel {

class CandleStore;

inline constexpr int TOKEN_DIALOG_MIN_WIDTH = 680;
inline constexpr int TOKEN_DIALOG_MIN_HEIGHT = 420;
inline constexpr double TOKEN_DIALOG_VERIFY_TIMEOUT_S = 12.0;

struct TokenDialogResult {
  std::string token;
  std::string region;
  bool changed = false;  // token or region differ from what was stored when the dialog opened
};

// The thread of one verification: a plain thread that runs the job through
// run_off_thread and deletes itself when it ends.
using TokenVerifyThread = QThread;

class TokenDialog : public QDialog {
  Q_OBJECT
 public:
  struct Options {
    QString context = QStringLiteral("startup");  // "startup" or "settings"
    bool allow_show_token = false;
  };

  explicit TokenDialog(CandleStore& store, QWidget* parent = nullptr);
  TokenDialog(CandleStore& store, QWidget* parent, Options options);
  ~TokenDialog() override;

  std::optional<TokenDialogResult> result_value() const { return result_; }
  const QString& context() const { return context_; }

  // The controls, for tests and the caller's focus handling.
  QLineEdit* token_edit() const { return token_edit_; }
  QLabel* status_label() const { return status_; }
  QPushButton* confirm_button() const { return confirm_; }
  QPushButton* cancel_button() const { return cancel_; }
  QRadioButton* iran_button() const { return iran_; }
  QRadioButton* outside_button() const { return outside_; }
  QToolButton* eye_button() const { return eye_; }
  // The worker of the last submission while it runs.
  TokenVerifyThread* current_worker() const { return worker_; }

  void reject() override;

 private:
  void _build();
  void _load();
  void _center_on_screen();
  void _submit();
  void _on_verify_done(const auth::VerifyResult& result, const std::string& token, const std::string& region,
                       int generation);
  void _on_verify_failed(const QString& error, int generation);
  void _set_busy(bool busy);
  void _set_status(const QString& text, const QString& color, bool bold = false);
  void _toggle_show_token(bool shown);

  CandleStore& store_;
  QString context_;
  bool allow_show_token_ = false;
  std::string initial_token_;
  std::string initial_region_;
  std::optional<TokenDialogResult> result_;
  QPointer<TokenVerifyThread> worker_;
  int generation_ = 0;
  bool closed_ = false;

  QLineEdit* token_edit_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* confirm_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QRadioButton* iran_ = nullptr;
  QRadioButton* outside_ = nullptr;
  QToolButton* eye_ = nullptr;
  QButtonGroup* regions_ = nullptr;
};

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::auth::VerifyResult)
