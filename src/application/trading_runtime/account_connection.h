#pragma once
// The selected account's connection: a copy of the selection in force and
// the session installed for it (session text, relay host and port, owning
// account id), all under one lock, because order, close and poll workers
// read them as well. It answers the trade features' read-only
// `TradeConnection` and announces every change through `changed`.
#include <QObject>

#include <mutex>
#include <string>

#include "application/trading_runtime/trade_connection.h"
#include "core/json.h"
#include "trading/account_selection.h"
#include "trading/engines/base.h"

namespace vantrel {

// Whether the runtime built for the selection reports its session
// connected; the selection part answers it. GUI thread.
class SelectionRuntime {
 public:
  virtual ~SelectionRuntime() = default;
  virtual bool runtime_connected() const = 0;
};

class AccountConnection : public QObject, public TradeConnection {
  Q_OBJECT

 public:
  explicit AccountConnection(QObject* parent = nullptr);
  // What connected() asks once the session passed; none: never connected.
  void set_runtime(const SelectionRuntime* runtime) { runtime_ = runtime; }

  // ---- the selection copy; any thread
  SelectedTradeAccount selection() const;
  // Quiet: the selection's owner calls announce_change once it has rebuilt
  // its runtime and stored the selection.
  void set_selection(const SelectedTradeAccount& selection);
  void announce_change() { emit changed(); }
  // The local id of a remote, broker or Darid-Izor selection, else 0.
  long long selected_local_id() const;

  // ---- the session; any thread
  // Null: none. The account id 0 (or below) reads as none, as for demo sessions.
  void set_session(Json session, std::string host, int port, long long account_id);
  Json session_value() const;
  std::string raw_host() const;
  int raw_port() const;
  // Host, port, session text and account id from one locked read.
  TradeConnectionContext context() const;

  // ---- TradeConnection
  std::string session() const override;
  std::string host() const override;
  int port() const override;
  long long account_id() const override;
  // A remote, broker or Darid-Izor selection holding a demo session is not
  // connected; otherwise the runtime answers.
  bool connected() const override;

 signals:
  // After the selection or the session changed; emitted on the thread that
  // changed it, so receivers connect directly.
  void changed();

 private:
  const SelectionRuntime* runtime_ = nullptr;
  mutable std::mutex mu_;
  SelectedTradeAccount selection_;
  Json session_;
  std::string host_;
  int port_ = 0;
  long long account_id_ = 0;
};

}  // namespace vantrel
