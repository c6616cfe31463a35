/*
 * Covers the session text of a local account and the trace file that records events about it. The
 * session functions turn an id into prefixed text and back, with 0 standing for no account. The
 * trace tests set two environment switches, write events and read the file line by line, to see
 * that a header comes first, that credentials are left out and that a session value is cut down to
 * its account part.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "core/diagnostic_traces.h"
#include "core/field_rules.h"
#include "local_meta/session.h"
#include "local_meta/trace.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"

namespace vantrel {
namespace trace_session_test {

TEST(LocalMetaSession, TextsFollowTheSessionGrammar) {
  // Ids below 1 have no session and give empty text.
  EXPECT_EQ(make_local_meta_session(0), "");
  EXPECT_EQ(make_local_meta_session(7), "darid-izor:7");
  // A text id is read by its caller (positive_id) before it reaches the session.
  EXPECT_EQ(make_local_meta_session(positive_id(Json("12")).value_or(0)), "darid-izor:12");
  EXPECT_EQ(make_local_meta_session(-3), "");
  struct Case {
    const char* text;
    bool is_session;
    qint64 account_id;
  };
  // The prefix alone decides whether a text is a session, after trimming and without regard to
  // case. So "darid-izor:abc" is one, but its account id is 0. Callers have to check the id as
  // well.
  for (const Case& c :
       {Case{"  DARID-IZOR: 12  ", true, 12}, Case{"darid-izor:7", true, 7}, Case{"darid-izor:abc", true, 0},
        Case{"darid-izor:-3", true, 0}, Case{"darid-izor:", true, 0}, Case{"darid-izor:0", true, 0},
        Case{"gateway:12", false, 0}, Case{"", false, 0}}) {
    EXPECT_EQ(is_local_meta_session(c.text), c.is_session) << c.text;
    EXPECT_EQ(parse_local_meta_session_account_id(c.text), c.account_id) << c.text;
  }
}

class LocalMetaTimelineTest : public test::TempHomeTest {};

TEST_F(LocalMetaTimelineTest, WritesOnlyWhenOnAndNeverCredentials) {
  test::ScopedEnv global(DIAGNOSTIC_TRACES_ENV, std::nullopt);
  test::ScopedEnv own(LOCAL_META_TRACE_ENV, "1");
  // The trace's own switch is on and the global one is not set. Nothing may be written, not even
  // the file.
  local_meta_trace("before", Json::object());
  EXPECT_FALSE(QFile::exists(local_meta_trace_file()));

  test::ScopedEnv on(DIAGNOSTIC_TRACES_ENV, "1");
  // Keys that contain password, token, secret, authorization or cookie are dropped in either case,
  // also as part of a longer name. The session key stays, but the part of its value after the
  // account id is cut off. The event field replaces the name passed as the first argument.
  local_meta_trace("mt5_login_switch_done", Json{{"password", "p"},
                                                 {"Token", "t"},
                                                 {"desktop_token", "t"},
                                                 {"api_secret", "s"},
                                                 {"Authorization", "Bearer x"},
                                                 {"session_cookie", "c"},
                                                 {"session", "darid-izor:7::relay-token"},
                                                 {"ok", true},
                                                 {"event", "renamed"}});
  local_meta_trace("second");
  QFile file(local_meta_trace_file());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().split('\n');
  // Guards the three indexed reads below: one header and two events.
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(parse_json_object(lines[0].toStdString())["event"], "diagnostic_header");
  EXPECT_EQ(parse_json_object(lines[0].toStdString())["component"], "local_meta");
  const Json record = parse_json_object(lines[1].toStdString());
  std::vector<std::string> keys;
  for (auto it = record.begin(); it != record.end(); ++it) keys.push_back(it.key());
  // The fixed fields come first and the caller's fields follow in their order. The event was
  // replaced in place, so it keeps its third position.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"ts_utc", "epoch_ms", "event", "pid", "thread", "session", "ok"}));
  EXPECT_EQ(record["event"], "renamed");
  EXPECT_EQ(record["session"], "darid-izor:7");
  // Checked on the raw line, because the space after the colon is gone once the text is parsed.
  EXPECT_TRUE(lines[1].contains("\"ok\": true"));
  EXPECT_EQ(parse_json_object(lines[2].toStdString())["event"], "second");
  int headers = 0;
  for (const auto& line : lines) headers += line.contains("diagnostic_header") ? 1 : 0;
  // The header belongs to the file and not to the event, so two events still give one.
  EXPECT_EQ(headers, 1);
  EXPECT_GT(now_ms(), 0);
}

}  // namespace trace_session_test
}  // namespace vantrel
