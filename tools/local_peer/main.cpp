// The local peer as a program: the site and one data server on 127.0.0.1,
// so the program has a market to talk to without the product's servers.
//
//   build/tools/local_peer [--port N] [--token T] [--seed N] [--fault MODE] [--tls]
//
// Prints its base URL and the token to type; `scripts/run` starts it and
// points the program at it through VANTREL_SITE_BASE_OVERRIDE.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "core/json.h"
#include "support/local_peer.h"

namespace local_peer_main_cpp {

// The only state shared between the signal handler and the event loop: on_signal sets it, and the
// timer in main polls it.
std::atomic<bool> stop_requested{false};

// Does nothing but set the flag, because Qt calls such as quit() are not allowed inside a signal
// handler.
void on_signal(int) {
  stop_requested = true;
}

// Turns a comma-separated list into a bit mask by OR-ing the bits of each name, so "data, live"
// gives Data | Live and repeated names change nothing. Names are case-sensitive, but spaces around
// them are ignored. Returns false for an unknown name, leaving *out untouched, and for a list that
// sets no bits.
bool parse_surfaces(const QString& text, unsigned* out) {
  namespace s = vantrel::test::PeerSurface;
  const std::pair<const char*, unsigned> names[] = {
      {"site", s::Site},         {"catalog", s::Catalog}, {"history", s::History},
      {"sessions", s::Sessions}, {"report", s::Report},   {"live", s::Live},
      {"control", s::Control},   {"bug-report", s::BugReport}, {"data", s::Data},
      {"all", s::All},
  };
  unsigned surfaces = 0;
  // Empty parts are skipped, so "site,,live" is accepted. A part of spaces alone is not empty here
  // and fails as an unknown name.
  for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    bool known = false;
    for (const auto& [name, bits] : names) {
      if (part.trimmed() == QLatin1String(name)) {
        surfaces |= bits;
        known = true;
      }
    }
    if (!known) return false;
  }
  *out = surfaces;
  return surfaces != 0;
}

}  // namespace local_peer_main_cpp

int main(int argc, char** argv) {
  namespace h = local_peer_main_cpp;
  using vantrel::test::LocalPeer;
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("local_peer"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Vantrel local peer: site and data server on 127.0.0.1."));
  parser.addHelpOption();
  const QCommandLineOption port({"p", "port"}, "Port to listen on (0: any free port).", "port", "0");
  const QCommandLineOption token("token", "Desktop token the site accepts.", "token", "local-dev");
  const QCommandLineOption seed("seed", "Seed of the simulated market.", "seed", "1");
  const QCommandLineOption offset("broker-offset-minutes", "Broker clock minus UTC, in minutes.", "minutes",
                                  "120");
  const QCommandLineOption fault("fault", "Fault mode: none, slow, silent, truncating, garbage, 502, 500.", "mode",
                                 "none");
  // The default limits a bare --fault to the data surface; other surfaces have to be named.
  const QCommandLineOption surfaces(
      "fault-surfaces",
      "Where the fault applies: site, catalog, history, sessions, report, live, "
      "control, bug-report, data, all (comma-separated).",
      "list", "data");
  const QCommandLineOption slow("slow-ms", "Delay of the slow fault, in milliseconds.", "ms", "3000");
  const QCommandLineOption message("message", "A public message to publish (repeatable).", "text");
  const QCommandLineOption url_file("url-file", "Write the base URL to this file once listening.", "path");
  const QCommandLineOption tls("tls",
                               "Speak HTTPS with a self-signed certificate (the program then needs "
                               "VANTREL_SITE_TLS_UNVERIFIED=1).");
  parser.addOptions({port, token, seed, offset, fault, surfaces, slow, message, url_file, tls});
  parser.process(app);

  LocalPeer::Options options;
  // Cleared by any bad option but checked only after all of them, so one run reports every
  // mistake.
  bool ok = true;
  // Reads an option as a decimal integer within low..high, both included. On failure it prints the
  // long option name (the last of "p", "port") and clears ok. The value it then returns is never
  // used, because main exits before building the peer.
  const auto number = [&](const QCommandLineOption& option, long long low, long long high) {
    bool good = false;
    const long long v = parser.value(option).toLongLong(&good);
    if (!good || v < low || v > high) {
      std::fprintf(stderr, "local_peer: bad value for --%s\n", qPrintable(option.names().last()));
      ok = false;
    }
    return v;
  };
  // The range check comes before the cast; without it 65536 would wrap to port 0.
  options.port = static_cast<quint16>(number(port, 0, 65535));
  options.seed = static_cast<quint64>(number(seed, 0, 1LL << 62));
  // -720 to 840 minutes is UTC-12 to UTC+14.
  options.broker_offset_minutes = static_cast<int>(number(offset, -720, 840));
  options.slow_ms = static_cast<int>(number(slow, 0, 600000));
  options.token = parser.value(token).trimmed().toStdString();
  options.tls = parser.isSet(tls);
  vantrel::test::PeerFault fault_mode = vantrel::test::PeerFault::None;
  if (!vantrel::test::parse_peer_fault(parser.value(fault).toStdString(), &fault_mode)) {
    std::fprintf(stderr, "local_peer: unknown fault mode\n");
    ok = false;
  }
  unsigned fault_surfaces = 0;
  // Checked even when the fault mode is none, so a misspelt surface still stops the start.
  if (!h::parse_surfaces(parser.value(surfaces), &fault_surfaces)) {
    std::fprintf(stderr, "local_peer: unknown fault surface\n");
    ok = false;
  }
  if (options.token.empty()) {
    std::fprintf(stderr, "local_peer: the token must not be empty\n");
    ok = false;
  }
  // Exit code 2 means bad options; 1 below means that listening or writing the URL file failed.
  if (!ok) return 2;

  LocalPeer peer(options);
  if (!peer.listening()) {
    std::fprintf(stderr, "local_peer: cannot listen on 127.0.0.1:%u\n", static_cast<unsigned>(options.port));
    return 1;
  }
  peer.set_fault(fault_mode, fault_surfaces);
  vantrel::Json messages = vantrel::Json::array();
  // Messages are numbered from 1 in command-line order.
  int id = 1;
  for (const QString& text : parser.values(message))
    messages.push_back(vantrel::Json{{"id", id++}, {"text", text.toStdString()}});
  peer.set_public_messages(messages);

  // The URL comes from the peer and not from options.port, which may be 0 for any free port.
  std::printf("Vantrel local peer: %s\nDesktop token: %s\n", peer.base_url().c_str(), peer.token().c_str());
  // Piped output is block-buffered, so without the flush a script reading it would not see the URL
  // while the peer runs.
  std::fflush(stdout);
  if (parser.isSet(url_file)) {
    // QSaveFile writes to a temporary file and moves it into place on commit(), so a script
    // waiting for the path never reads half a URL. The file is written only once the peer listens.
    QSaveFile file(parser.value(url_file));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray::fromStdString(peer.base_url() + "\n")) < 0 || !file.commit()) {
      std::fprintf(stderr, "local_peer: cannot write %s\n", qPrintable(parser.value(url_file)));
      return 1;
    }
  }

  std::signal(SIGINT, h::on_signal);
  std::signal(SIGTERM, h::on_signal);
  QTimer watch;
  // Runs in the event loop, where quit() is allowed. exec() then returns and main unwinds
  // normally, destroying the peer before the application.
  QObject::connect(&watch, &QTimer::timeout, &app, [] {
    if (h::stop_requested) QCoreApplication::quit();
  });
  // A stop request is noticed at the next tick, so within about 200 ms.
  watch.start(200);
  return app.exec();
}
