#pragma once
// One ping of a host through the operating system's ping command, which
// needs no privileges where raw sockets would. Blocking; never throws.
#include <QStringList>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

struct PingResult {
  bool ok = false;
  std::optional<qint64> rtt_ms{};  // launch to exit, only on success
};

// The command's arguments after "ping"; empty for an empty host or one that
// begins with "-", which the command would read as an option.
QStringList ping_arguments(std::string_view host, int timeout_ms);

// Succeeds when the command exits with 0 within max(1000, timeout + 500) ms;
// a command still running then is killed.
PingResult ping_host(std::string_view host, int timeout_ms = 700);

// What the data-server manager pings with; tests hand in their own.
using Pinger = std::function<PingResult(const std::string& host, int timeout_ms)>;

}  // namespace vantrel
