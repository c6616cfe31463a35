#pragma once
// The modal update dialog: checks at once, shows the notes and the history,
// downloads and stages through its own manager, then hands the stage to the
// installing step and quits so that step can replace the program. Closing
// cancels the manager's work: a closed dialog installs nothing and never
// quits the application later. Server texts are shown as plain text.
#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>

#include "update/update_application.h"
#include "update/update_manager.h"

class QCloseEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace vantrel {

class CandleStore;

inline constexpr int UPDATE_HISTORY_TIMEOUT_MS = 15000;

class UpdateDialog : public QDialog {
  Q_OBJECT

 public:
  struct Options {
    // The installing step's view of the system; empty start: the real one.
    std::optional<update::UpdateSystem> system;
    // Runs once an installing process started; empty: QCoreApplication::quit.
    std::function<void()> quit;
  };

  explicit UpdateDialog(CandleStore* store = nullptr, QWidget* parent = nullptr);
  UpdateDialog(CandleStore* store, QWidget* parent, Options options);
  ~UpdateDialog() override;

  SiteUpdateManager& manager() { return manager_; }
  const std::optional<UpdateInfo>& last_info() const { return last_info_; }
  QLabel* current_label() const { return current_label_; }
  QLabel* latest_label() const { return latest_label_; }
  QScrollArea* notes_area() const { return notes_area_; }
  QLabel* notes_label() const { return notes_label_; }
  QLabel* state_label() const { return state_label_; }
  QProgressBar* progress_bar() const { return bar_; }
  QPushButton* check_button() const { return check_; }
  QPushButton* detail_button() const { return detail_; }
  QPushButton* update_button() const { return update_; }
  QPushButton* close_button() const { return close_; }
  // The open details window, or null.
  QDialog* details_window() const { return details_; }

  // Text of the history blocks, or "No updates"; a failure for a list that
  // cannot be read.
  static Result<QString> history_text(const std::string& body);

  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void _build();
  void _lock(bool busy);
  void _check();
  void _update();
  void _details();
  void _show_details(const QString& text);
  void _on_status(const QString& text);
  void _on_progress(qint64 downloaded, qint64 total);
  void _on_failed(const QString& error);
  void _on_checked(const UpdateInfo& info);
  void _on_staged(const QString& stage_folder, const QString& version);
  void _stop();

  CandleStore* store_ = nullptr;
  Options options_;
  SiteUpdateManager manager_;
  std::string manifest_url_;
  std::optional<UpdateInfo> last_info_;
  bool busy_ = false;
  bool history_loading_ = false;
  bool closed_ = false;

  QLabel* current_label_ = nullptr;
  QLabel* latest_label_ = nullptr;
  QScrollArea* notes_area_ = nullptr;
  QLabel* notes_label_ = nullptr;
  QLabel* state_label_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPushButton* check_ = nullptr;
  QPushButton* detail_ = nullptr;
  QPushButton* update_ = nullptr;
  QPushButton* close_ = nullptr;
  QPointer<QDialog> details_;
};

}  // namespace vantrel
