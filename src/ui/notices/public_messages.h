#pragma once
// The main window's public messages: one request at a time on a worker
// thread the window tracks, and the red bar that shows the current ones.
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <string>

#include "core/json.h"

namespace vantrel {

class MainWindow;

class MainWindowPublicMessages {
 public:
  static constexpr const char* WORKER_SLOT = "_public_msg_thread";

  explicit MainWindowPublicMessages(MainWindow& window);

  void _check_public_messages();
  // How many checks were asked for, each run or not.
  int checks_asked() const { return checks_asked_; }
  void _on_public_messages_fetched(const Json& messages);
  void _on_public_messages_failed(const std::string& error);

  QThread* public_msg_thread() const { return thread_; }
  // The site base; the chosen one of start-up unless a test hands in its own.
  void set_site_base_provider(std::function<std::string()> provider) { site_base_ = std::move(provider); }
  // Wall time in microseconds; the system clock unless a test moves it.
  void set_now_us(std::function<qint64()> now) { now_us_ = std::move(now); }

 private:
  MainWindow& window_;
  QPointer<QThread> thread_;
  int checks_asked_ = 0;
  std::function<std::string()> site_base_;
  std::function<qint64()> now_us_;
};

}  // namespace vantrel
