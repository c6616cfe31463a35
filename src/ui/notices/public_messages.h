#pragma once
// The public messages of the site: one request at a time on a worker thread
// the owner tracks, and the red bar that shows the current ones.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <string>

#include "core/json.h"

namespace vantrel {

class BackgroundThreads;
class CandleStore;
struct ShellWidgets;

class PublicMessages {
 public:
  static constexpr const char* WORKER_SLOT = "_public_msg_thread";

  struct Dependencies {
    CandleStore& store;
    QObject* parent = nullptr;  // the worker's parent
    // The owner's workers, waited for at its close: each check's is held in
    // the named slot while it runs.
    BackgroundThreads& threads;
    // The red bar and its label, as the owner registered them (none: skipped).
    const ShellWidgets& widgets;
  };

  explicit PublicMessages(Dependencies deps);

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
  void hide_bar();

  Dependencies deps_;
  QObject context_;
  QPointer<QThread> thread_;
  int checks_asked_ = 0;
  std::function<std::string()> site_base_;
  std::function<qint64()> now_us_;
};

}  // namespace vantrel
