#pragma once
// What a trade feature reads of the selected account's connection: its
// session, the relay's host and port, the local account id and whether it
// is connected. Read-only and always current: the accounts family answers
// it from the selection in force. GUI thread.
#include <string>

namespace vantrel {

class TradeConnection {
 public:
  virtual ~TradeConnection() = default;
  // The session text, trimmed; empty: none.
  virtual std::string session() const = 0;
  virtual std::string host() const = 0;
  virtual int port() const = 0;
  // The selected account's local id; 0: none (demo sessions have none).
  virtual long long account_id() const = 0;
  virtual bool connected() const = 0;
};

}  // namespace vantrel
