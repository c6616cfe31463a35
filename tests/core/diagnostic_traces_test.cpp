/*
 * Checks when diagnostic tracing is on, how its settings are cached and saved, and what the
 * snapshot and trace files contain. Environment variables and saved group settings are two
 * separate routes to the same answer, and both are state of the whole process. The fixture
 * therefore resets settings and files around each of its tests, while ScopedEnv puts the variables
 * back. The cache test avoids that shared state by using its own cache, a temporary folder and a
 * clock moved by hand. Trace tests read the written files back line by line.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

#include "core/clock.h"
#include "core/config.h"
#include "core/diagnostic_traces.h"
#include "ui/common/screen_diagnostics.h"

namespace vantrel {
namespace diagnostic_traces_test {

// Sets or clears environment variables for one test and puts them back.
class ScopedEnv {
 public:
  // The old value is remembered before the write; in the other order the destructor would restore
  // the test's own value.
  void set(const char* name, const char* value) {
    remember(name);
    qputenv(name, value);
  }
  void clear(const char* name) {
    remember(name);
    qunsetenv(name);
  }
  // An empty optional means the variable did not exist, so it is removed again instead of being
  // set to empty text.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        qputenv(name.c_str(), *value);
      else
        qunsetenv(name.c_str());
    }
  }

 private:
  // Keeps the first value seen for a name. A test may set, clear and set the same variable again,
  // and a later value would be one the test itself made.
  void remember(const char* name) {
    for (const auto& s : saved_)
      if (s.first == name) return;
    // Presence is checked apart from the value, so a variable that was set to empty text is later
    // restored as empty, not removed.
    saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<QByteArray>>> saved_;
};

// Writes a file with a chosen modification time, creating parent folders first. The cache compares
// that time, so tests can change the text while keeping the time equal.
void write_text(const QString& path, const QByteArray& text, qint64 mtime_ms) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(text);
  // Flushed before the time is set, because buffered text written at close would move the
  // modification time again.
  f.flush();
  f.setFileTime(QDateTime::fromMSecsSinceEpoch(mtime_ms), QFileDevice::FileModificationTime);
}

// A closing newline leaves an empty last piece, which is removed: "a\n" counts as one line. Blank
// lines further up still count, and an unreadable file gives an empty list.
QList<QByteArray> lines_of(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QList<QByteArray> lines = f.readAll().split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// The process-wide settings and snapshot start and end all off.
class DiagnosticTraces : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // The order matters. Saving an empty object turns the groups off, the files are removed after
  // that because a save writes the settings file, and the forced load then makes the cache match
  // the missing file.
  static void reset() {
    save_diagnostic_settings(Json::object());
    QFile::remove(diagnostic_settings_file());
    QFile::remove(diagnostic_system_snapshot_file());
    load_diagnostic_settings(true);
  }
  // Destroyed with the fixture, after TearDown, so the final reset still runs under the variables
  // the test has set.
  ScopedEnv env_;
};

TEST(DiagnosticTraceTable, SevenGroupsInOrderWithTheirVariables) {
  const auto& options = diagnostic_trace_options();
  std::vector<std::string> keys;
  for (const auto& o : options) keys.emplace_back(o.key);
  const std::vector<std::string> expected = {"magic_trade",    "chart_reload", "broker_gateway", "local_meta",
                                             "trade_overlays", "live_feed",    "auth_public"};
  // Compared as a vector, so a change of order fails as well as a missing key.
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(options[3].label, "Local MetaTrader integration");
  EXPECT_EQ(options[6].description, "Logs auth verification and public-message service failures.");
  EXPECT_EQ(diagnostic_option_for_env("VANTREL_CLASSIC_LATENCY_TRACE"), "magic_trade");
  EXPECT_EQ(diagnostic_option_for_env("VANTREL_BROKER_PARTIAL_TRACE"), "broker_gateway");
  // A variable that belongs to no group gives an empty key, not an error.
  EXPECT_EQ(diagnostic_option_for_env("VANTREL_SOMETHING_ELSE"), "");
  EXPECT_EQ(diagnostic_logs_dir(), config::diag_dir());
  EXPECT_EQ(diagnostic_settings_file(), config::data_dir() + "/diagnosis_settings.json");
}

// Values count by truthiness: 1 and "yes" turn a group on, 0 and empty text leave it off. Unknown
// keys vanish, missing ones become false, and the result follows the order of the option table
// whatever the order of the input.
TEST(DiagnosticSettings, NormalisedLeniently) {
  const Json n = normalize_diagnostic_settings(Json{
      {"chart_reload", 1}, {"extra", true}, {"live_feed", ""}, {"auth_public", "yes"}, {"local_meta", 0}});
  EXPECT_EQ(dump_compact(n),
            R"({"magic_trade":false,"chart_reload":true,"broker_gateway":false,"local_meta":false,)"
            R"("trade_overlays":false,"live_feed":false,"auth_public":true})");
  // Input that is not an object still gives the full set of seven keys, so callers can index any
  // group.
  for (const Json& bad : {Json::array({1}), Json(nullptr), Json("x"), Json(3)}) {
    const Json all_off = normalize_diagnostic_settings(bad);
    EXPECT_EQ(all_off.size(), 7u);
    for (const auto& v : all_off) EXPECT_EQ(v, false);
  }
}

// Two gates stand before a parse: a second must have passed since the last check, and the
// modification time must differ. Passing true to load skips both.
TEST(DiagnosticSettings, CacheFollowsTheFileAtMostOnceASecond) {
  QTemporaryDir dir;
  const QString file = dir.path() + "/diagnosis_settings.json";
  ManualClock clock;
  DiagnosticSettingsCache cache(clock);

  // Looking for a missing file also starts the one-second wait, which is why the file written next
  // is not seen at once.
  EXPECT_EQ(cache.load(file)["local_meta"], false);  // missing file: all off
  write_text(file, R"({"local_meta": true})", 1'700'000'000'000);
  EXPECT_EQ(cache.load(file)["local_meta"], false);  // within the second
  // 1001 ms lies just past the one-second limit.
  clock.advance_ms(1001);
  EXPECT_EQ(cache.load(file)["local_meta"], true);

  // Same modification time: not parsed again even after the second.
  write_text(file, R"({"local_meta": false})", 1'700'000'000'000);
  clock.advance_ms(1500);
  EXPECT_EQ(cache.load(file)["local_meta"], true);
  EXPECT_EQ(cache.load(file, true)["local_meta"], false);

  // Each round first loads a true value by force, so the later false can only come from the bad
  // text. The second write carries a time 100 seconds later, which makes the cache read it.
  for (const QByteArray& text : {QByteArray(""), QByteArray("[1,2]"), QByteArray("{broken")}) {
    write_text(file, R"({"chart_reload": true})", 1'700'000'100'000);
    cache.load(file, true);
    write_text(file, text, 1'700'000'200'000);
    clock.advance_ms(1001);
    EXPECT_EQ(cache.load(file)["chart_reload"], false) << text.toStdString();
  }

  // A save is cached at once and written sorted with two-space indents.
  const Json saved = cache.save(file, Json{{"trade_overlays", true}, {"junk", 1}});
  EXPECT_EQ(saved["trade_overlays"], true);
  // No clock advance is needed here, as save has already replaced the cached value.
  EXPECT_EQ(cache.load(file)["trade_overlays"], true);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  // The file is sorted by key, unlike the normalised object, which keeps the table's order.
  EXPECT_TRUE(text.startsWith("{\n  \"auth_public\": false,\n  \"broker_gateway\": false,"))
      << text.toStdString();
  EXPECT_FALSE(text.contains("junk"));
}

// The environment route needs the global switch and, for a writer that names variables, one of
// those variables too. The settings route needs no variable at all: a saved group turns on the
// writers that name its variable.
TEST_F(DiagnosticTraces, EnableRule) {
  const std::vector<std::string> local_meta = {"VANTREL_LOCAL_META_TRACE"};
  env_.clear(DIAGNOSTIC_TRACES_ENV);
  env_.clear("VANTREL_LOCAL_META_TRACE");
  EXPECT_FALSE(diagnostic_traces_enabled(local_meta));
  EXPECT_FALSE(diagnostic_traces_enabled());

  env_.set("VANTREL_LOCAL_META_TRACE", "1");
  EXPECT_FALSE(diagnostic_traces_enabled(local_meta));  // the group variable alone does nothing
  env_.clear("VANTREL_LOCAL_META_TRACE");
  // The switch is trimmed and compared without regard to case, so " Yes " counts as on.
  env_.set(DIAGNOSTIC_TRACES_ENV, " Yes ");
  EXPECT_FALSE(diagnostic_traces_enabled(local_meta));  // the global switch alone neither
  EXPECT_TRUE(diagnostic_traces_enabled());             // but a writer without names is on
  env_.set("VANTREL_LOCAL_META_TRACE", "1");
  EXPECT_TRUE(diagnostic_traces_enabled(local_meta));
  // A variable of no group counts only with the global switch.
  env_.set("VANTREL_UNGROUPED_TRACE", "on");
  EXPECT_TRUE(diagnostic_traces_enabled({"VANTREL_UNGROUPED_TRACE"}));
  // Set but not a recognised word for on, so the switch counts as off.
  env_.set(DIAGNOSTIC_TRACES_ENV, "enabled");
  EXPECT_FALSE(diagnostic_traces_enabled({"VANTREL_UNGROUPED_TRACE"}));
  // Both variables are cleared so that the checks below can be answered by the saved settings
  // alone.
  env_.clear(DIAGNOSTIC_TRACES_ENV);
  env_.clear("VANTREL_LOCAL_META_TRACE");

  save_diagnostic_settings(Json{{"local_meta", true}});
  EXPECT_TRUE(diagnostic_option_enabled("local_meta"));
  EXPECT_FALSE(diagnostic_option_enabled("chart_reload"));
  EXPECT_TRUE(diagnostic_traces_enabled(local_meta));
  // A writer without names is on as soon as one group is on.
  EXPECT_TRUE(diagnostic_traces_enabled());
  EXPECT_FALSE(diagnostic_traces_enabled({"VANTREL_CHART_RELOAD_TRACE"}));
  // One name from an enabled group is enough, even when another name's group is off.
  EXPECT_TRUE(diagnostic_traces_enabled({"VANTREL_CHART_RELOAD_TRACE", "VANTREL_LOCAL_META_TRACE"}));
}

TEST_F(DiagnosticTraces, SavingWithAGroupOnWritesTheSnapshot) {
  save_diagnostic_settings(Json::object());
  EXPECT_FALSE(QFileInfo::exists(diagnostic_system_snapshot_file()));

  // Comes before the save because the snapshot is written during that save, and the qt_screens
  // entries are checked below.
  install_screen_diagnostics();
  save_diagnostic_settings(Json{{"chart_reload", true}});
  const QString snapshot = diagnostic_system_snapshot_file();
  ASSERT_TRUE(snapshot.endsWith("/.vantrel/diagnosis/system_info.json"));
  QFile f(snapshot);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  EXPECT_TRUE(text.startsWith("{\n  \"ts_utc\": \""));
  const Json s = parse_json(text.toStdString()).value_or(Json());
  EXPECT_EQ(s["event"], "diagnostic_system_info");
  const Json& sys = s["system"];
  EXPECT_EQ(sys["app_version"], config::app_version().toStdString());
  EXPECT_EQ(sys["diagnosis"]["enabled_options"], Json::array({"chart_reload"}));
  EXPECT_EQ(sys["diagnosis"]["logs_dir"], config::diag_dir().toStdString());
  EXPECT_EQ(sys["platform"]["system"], "Linux");
  // Tied to the name of the test program: renaming the test_core binary breaks this check.
  EXPECT_TRUE(sys["runtime"]["executable"].get<std::string>().find("test_core") != std::string::npos);
  EXPECT_EQ(sys["runtime"]["frozen"], false);
  EXPECT_EQ(sys["hardware"]["disk"]["path"], config::data_dir().toStdString());
  // An empty display list leaves the key out instead of storing an empty array.
  EXPECT_FALSE(sys.contains("windows_display_devices"));  // the stand-in lists none
  EXPECT_FALSE(sys.contains("extra"));
  EXPECT_EQ(sys["qt"]["qt_version"], qVersion());
  ASSERT_TRUE(sys["qt_screens"].is_array());
  ASSERT_FALSE(sys["qt_screens"].empty());
  EXPECT_EQ(sys["qt_screens"][0]["size"].size(), 2u);
  EXPECT_TRUE(sys["qt_screens"][0].contains("device_pixel_ratio"));

  // Writing by hand replaces the same file and adds the given values under extra. Masking applies
  // there too: desktop_token loses its value while reason stays readable.
  const QString again = write_diagnostic_system_snapshot(Json{{"reason", "manual"}, {"desktop_token", "t"}});
  EXPECT_EQ(again, snapshot);
  QFile g(snapshot);
  ASSERT_TRUE(g.open(QIODevice::ReadOnly));
  const Json rewritten = parse_json(g.readAll().toStdString()).value_or(Json());
  EXPECT_EQ(rewritten["system"]["extra"], (Json{{"reason", "manual"}, {"desktop_token", "[REDACTED]"}}));
}

TEST_F(DiagnosticTraces, OneHeaderPerFileEvenWhenThreadsRace) {
  const QString file = diagnostic_logs_dir() + "/race_trace.jsonl";
  // A file left by an earlier run would already have content and so would get no header.
  QFile::remove(file);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] { ensure_diagnostic_log_header(file, "chart_reload", Json{{"k", "v"}}); });
  // The threads capture file by reference, so they must finish before it goes out of scope and
  // before the lines are counted.
  for (auto& t : threads) t.join();
  // This later call passes no extra values, and the header must still hold those from the race.
  ensure_diagnostic_log_header(file, "chart_reload");
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 1);
  const Json header = parse_json(lines[0].toStdString()).value_or(Json());
  EXPECT_EQ(header["event"], "diagnostic_header");
  EXPECT_EQ(header["component"], "chart_reload");
  EXPECT_EQ(header["system"]["extra"], (Json{{"k", "v"}}));
  // The form 2025-01-31T08:15:02.123Z is 24 characters long, with three digits of milliseconds and
  // a closing Z.
  EXPECT_EQ(header["ts_utc"].get<std::string>().size(), 24u);
  EXPECT_EQ(header["ts_utc"].get<std::string>().back(), 'Z');
  QFile::remove(file);

  // A file with content never gets a header.
  const QString used = diagnostic_logs_dir() + "/used_trace.jsonl";
  write_text(used, "{\"event\":\"x\"}\n", QDateTime::currentMSecsSinceEpoch());
  ensure_diagnostic_log_header(used, "local_meta");
  EXPECT_EQ(lines_of(used).size(), 1);
  QFile::remove(used);
}

TEST_F(DiagnosticTraces, TraceLinesMaskCredentials) {
  const QString file = diagnostic_logs_dir() + "/masked_trace.jsonl";
  QFile::remove(file);
  // The file is new, so one call writes two lines: the header and then the event. Fields whose
  // names contain a password or token part are masked in snake case and camel case alike. The
  // "event" field must not replace the event name given as an argument.
  ASSERT_TRUE(write_diagnostic_trace(file, "broker_gateway", "reconnect",
                                     {{"password", "p"},
                                      {"broker_password", "bp"},
                                      {"brokerPasswordBlob", "b"},
                                      {"accessToken", "t"},
                                      {"session", "relay::tok"},
                                      {"event", "forged"},
                                      {"attempt", 2}}));
  const auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].contains("\"event\": \"diagnostic_header\""));
  const Json line = parse_json(lines[1].toStdString()).value_or(Json());
  EXPECT_EQ(line["event"], "reconnect");
  EXPECT_EQ(line["thread"], "MainThread");
  for (const char* k : {"password", "broker_password", "brokerPasswordBlob", "accessToken"})
    EXPECT_EQ(line[k], "[REDACTED]") << k;
  // Only the part before "::" is kept, so "relay::tok" becomes "relay".
  EXPECT_EQ(line["session"], "relay");
  EXPECT_EQ(line["attempt"], 2);
  // Searches the raw bytes, so the token would be found under any key.
  EXPECT_FALSE(lines[1].contains("tok\""));
  QFile::remove(file);
}

TEST(DiagnosticText, UtcTextAndThreadNames) {
  EXPECT_EQ(utc_text(1'738'311'302'123), "2025-01-31T08:15:02.123Z");
  EXPECT_EQ(utc_text(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(current_thread_name(), "MainThread");
  std::string other;
  std::thread([&] { other = current_thread_name(); }).join();
  // rfind with position 0 is a prefix test; what follows "Thread-" is left open.
  EXPECT_EQ(other.rfind("Thread-", 0), 0u) << other;
}

}  // namespace diagnostic_traces_test
}  // namespace vantrel
