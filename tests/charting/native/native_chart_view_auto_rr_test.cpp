/*
 * Checks the locked risk-reward drawing that a chart makes for a trade: how its end time is
 * counted, when it replaces an older one, which ones a removal takes, and that the user can't
 * select, move or delete it. The fixture loads 24 bars with a weekend gap, drives auto_rr() on the
 * view and reads the outcome back from the drawing editor's payload. A signal spy on the chart
 * bridge counts the change notices next to that. The last test calls the matching rule alone,
 * without a view.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/auto_rr_snapshot.h"
#include "charting/native/policy/drawing_duplicate.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace native_chart_view_auto_rr_test {

// M5 bars from Friday 21:00 to 21:55 UTC, then from Monday 00:00.
constexpr qint64 kFriday = 1'704'488'400;  // 2024-01-05 21:00 UTC
constexpr qint64 kMonday = 1'704'672'000;  // 2024-01-08 00:00 UTC
constexpr int kFridayBars = 12;
constexpr int kMondayBars = 12;

// Global because qInstallMessageHandler takes a plain function pointer, which can't carry a
// capture. It keeps growing until cleared, so it is emptied before the handler is installed.
std::vector<std::string> g_warnings;
void keep_warning(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtWarningMsg) g_warnings.push_back(text.toStdString());
}

// Bars 0 to 11 lie on Friday and 12 to 23 on Monday, 300 seconds apart within each day. Bar 11 is
// Friday 21:55 and bar 12 is Monday 00:00, so one index step crosses more than two days, which is
// what tells counting in bars from adding seconds.
qint64 bar_time(int i) {
  return i < kFridayBars ? kFriday + 300 * i : kMonday + 300 * (i - kFridayBars);
}

// Empty strings and a zero ticket leave their key out, so a test can pass them to try a trade that
// lacks that identity. The side and open_time are always written, even an open_time of 0.
Json meta(const std::string& uid, long long ticket, const std::string& account, const std::string& symbol = "EURUSD",
          qint64 open_time = bar_time(2)) {
  Json m = Json::object();
  if (!uid.empty()) m["uid"] = uid;
  if (ticket) m["ticket"] = ticket;
  if (!account.empty()) m["account_key"] = account;
  if (!symbol.empty()) m["symbol"] = symbol;
  m["side"] = "buy";
  m["open_time"] = open_time;
  return m;
}

class AutoRrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->resize(1000, 600);
    view_->show();
    view_->set_panel_id(3);
    view_->set_context("eurusd", "M5");
    view_->set_price_precision(5, 0.00001);
    Json bars = Json::array();
    for (int i = 0; i < kFridayBars + kMondayBars; ++i)
      bars.push_back({{"time", bar_time(i)}, {"open", 1.2}, {"high", 1.202}, {"low", 1.198}, {"close", 1.201}});
    view_->set_candles(charting::parse_candle_payloads(bars));
    view_->viewport().set_manual_y_zoom_locked(true);
    view_->scene().plot()->viewBox()->setRange(plot::ViewRange{{{0.0, 23.0}, {1.19, 1.21}}});
    QApplication::processEvents();
    // Made last, so signals sent while the view was being set up don't enter the counts.
    spy_ = std::make_unique<QSignalSpy>(view_->chart_bridge(), &NativeChartBridge::drawings_changed);
  }
  void TearDown() override {
    QWidget idle;
    idle.resize(10, 10);
    QTest::mouseEvent(QTest::MousePress, &idle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseEvent(QTest::MouseRelease, &idle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  }

  // The result and how often the callback ran, read when the call returns.
  std::pair<int, bool> create(double entry, double stop, int candles, const Json& m) {
    // The callback writes to these locals through references, so it must run before create
    // returns. A count of 0 would show a callback put off to later, and 2 a repeated one.
    int calls = 0;
    bool ok = false;
    view_->auto_rr().create(entry, stop, candles, m, [&](bool result) {
      ++calls;
      ok = result;
    });
    return {calls, ok};
  }
  int remove(const Json& m) {
    int calls = 0;
    view_->auto_rr().remove(m, [&] { ++calls; });
    return calls;
  }
  Json snapshots() const {
    Json out = Json::array();
    for (const Json& s : view_->drawing_editor().drawings_payload()["shapes"])
      if (is_auto_rr_drawing_shape(s)) out.push_back(s);
    return out;
  }
  std::vector<std::string> uids() const {
    std::vector<std::string> out;
    for (const Json& s : snapshots()) out.push_back(s["style"]["uid"].get<std::string>());
    return out;
  }
  std::size_t shape_count() const { return view_->drawing_editor().drawings_payload()["shapes"].size(); }

  // Declared first so that it is destroyed last: the view is given a pointer to this clock, and
  // the spy, destroyed first, watches the view's bridge. The value is in milliseconds, while the
  // chart's times are in seconds.
  ManualClock clock_{1'704'700'000'000};
  std::unique_ptr<NativeChartView> view_;
  std::unique_ptr<QSignalSpy> spy_;
};

TEST_F(AutoRrTest, ABuySnapshotSpansThreeBarsFromItsOpenBar) {
  Json m = meta(" demo:1:77 ", 77, " demo:1 ", " eurusd ");
  m["open_time_raw"] = 123;
  const auto [calls, ok] = create(1.2, 1.195, 3, m);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(ok);
  ASSERT_EQ(snapshots().size(), 1u);
  const Json s = snapshots()[0];
  EXPECT_EQ(s["type"], "rr");
  EXPECT_EQ(s["locked"], true);
  EXPECT_EQ(s["src"], 3);
  EXPECT_TRUE(QRegularExpression("^native-3-[0-9a-f]{32}$")
                  .match(QString::fromStdString(s["id"].get<std::string>()))
                  .hasMatch())
      << s["id"];
  EXPECT_EQ(s["t1"].get<qint64>(), bar_time(2));
  EXPECT_EQ(s["t2"].get<qint64>(), bar_time(5));
  EXPECT_DOUBLE_EQ(s["p1"].get<double>(), 1.2);
  EXPECT_DOUBLE_EQ(s["p2"].get<double>(), 1.195);
  const Json& style = s["style"];
  EXPECT_EQ(style["tag"], "auto_rr_snapshot");
  EXPECT_EQ(style["uid"], "demo:1:77");
  EXPECT_EQ(style["ticket"], 77);
  EXPECT_EQ(style["account_key"], "demo:1");
  EXPECT_EQ(style["symbol"], "EURUSD");
  EXPECT_EQ(style["side"], "buy");
  EXPECT_EQ(style["dash"], Json::array({6, 3, 1, 3}));
  EXPECT_EQ(style["lineWidth"], 1);
  EXPECT_DOUBLE_EQ(style["opacity"].get<double>(), 1.0);
  EXPECT_EQ(style["candles"], 3);
  EXPECT_EQ(style["rrTpLevels"].size(), 3u) << "the risk-reward defaults stay under the snapshot's fields";
  EXPECT_EQ(spy_->count(), 1);
  EXPECT_EQ(view_->drawing_editor().selected_drawing_id(), "") << "a snapshot is never selected";
  EXPECT_NE(view_->drawing_editor().drawing_item(s["id"].get<std::string>()), nullptr) << "rendered";
}

// A span is counted by moving along the bar index, and only the part beyond the last bar is added
// in timeframe lengths. From bar 10, three candles pass Friday 21:55 and Monday 00:00 and end at
// bar 13, Monday 00:05. From bar 22, three candles would reach index 25, two past the last index
// 23, hence two times 300 seconds on top of the last bar's time.
TEST_F(AutoRrTest, TheEndIsCountedInBarsAcrossGapsAndInTimeframesPastTheLastBar) {
  struct Case {
    const char* name;
    qint64 open_time;
    int candles;
    qint64 end;
  };
  const qint64 last = bar_time(kFridayBars + kMondayBars - 1);
  const Case cases[] = {
      {"over the weekend", bar_time(10), 3, bar_time(13)},
      {"last Friday bar, one candle", bar_time(11), 1, kMonday},
      {"past the last bar", bar_time(22), 3, last + 2 * 300},
      {"no open time: the last bar", 0, 3, last + 3 * 300},
      {"zero candles count as one", bar_time(0), 0, bar_time(1)},
  };
  for (const Case& c : cases) {
    remove(Json());
    Json m = meta("demo:1:" + std::string(c.name), 0, "demo:1");
    m["open_time"] = c.open_time;
    ASSERT_TRUE(create(1.2, 1.195, c.candles, m).second) << c.name;
    ASSERT_EQ(snapshots().size(), 1u) << c.name;
    const Json s = snapshots()[0];
    EXPECT_EQ(s["t1"].get<qint64>(), c.open_time ? c.open_time : last) << c.name;
    EXPECT_EQ(s["t2"].get<qint64>(), c.end) << c.name;
  }
}

// With no bars loaded there is no index to count along, so the start is the clock's time,
// 1,704,700,000 seconds, and two M15 candles add 2 * 900 = 1800 seconds. The meta is null as well,
// so the side comes from the prices, the symbol from the chart, and uid and ticket fall back to
// empty and 0.
TEST_F(AutoRrTest, WithoutBarsTheSpanRunsInTimeframesFromNow) {
  NativeChartView bare(nullptr, &clock_);
  bare.set_context("EURUSD", "M15");
  bool ok = false;
  bare.auto_rr().create(1.1, 1.2, 2, Json(), [&](bool r) { ok = r; });
  ASSERT_TRUE(ok);
  const Json& s = bare.drawing_editor().drawings_payload()["shapes"][0];
  EXPECT_EQ(s["t1"].get<qint64>(), 1'704'700'000);
  EXPECT_EQ(s["t2"].get<qint64>(), 1'704'700'000 + 2 * 900);
  EXPECT_EQ(s["style"]["side"], "sell") << "a stop above the entry without a side is a sell";
  EXPECT_EQ(s["style"]["symbol"], "EURUSD") << "the chart's symbol";
  EXPECT_EQ(s["style"]["uid"], "");
  EXPECT_EQ(s["style"]["ticket"], 0);
}

// The second create for uid demo:1:1 must replace the first, so p2 moves from 1.195 to 1.19 and
// the count stays at 1. A different uid with its own ticket is added beside it, although account
// and symbol are the same.
TEST_F(AutoRrTest, ATradeKeepsOneSnapshotAndBadPricesChangeNothing) {
  ASSERT_TRUE(create(1.2, 1.195, 3, meta("demo:1:1", 1, "demo:1")).second);
  ASSERT_TRUE(create(1.2, 1.19, 5, meta("demo:1:1", 1, "demo:1")).second);
  ASSERT_EQ(snapshots().size(), 1u);
  EXPECT_DOUBLE_EQ(snapshots()[0]["p2"].get<double>(), 1.19) << "the second call replaces the first";
  ASSERT_TRUE(create(1.2, 1.195, 3, meta("demo:1:2", 2, "demo:1")).second);
  EXPECT_EQ(uids(), (std::vector<std::string>{"demo:1:1", "demo:1:2"}));

  // Refusal has to come before the old snapshot is dropped. The refused calls use the same uid as
  // a stored snapshot, so removing first and checking the prices later would lose it and change
  // the payload.
  const Json before = view_->drawing_editor().drawings_payload();
  const int emitted = int(spy_->count());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, double> refused[] = {{1.2, 1.2}, {0.0, 1.1}, {1.2, -1.0}, {nan, 1.1}, {1.2, INFINITY}};
  for (const auto& [entry, stop] : refused) {
    const auto [calls, ok] = create(entry, stop, 3, meta("demo:1:1", 1, "demo:1"));
    EXPECT_EQ(calls, 1) << entry << " " << stop;
    EXPECT_FALSE(ok) << entry << " " << stop;
  }
  EXPECT_EQ(view_->drawing_editor().drawings_payload(), before) << "the trade's old snapshot stays";
  EXPECT_EQ(spy_->count(), emitted);

  // A callback that throws breaks neither call, and the log says so.
  g_warnings.clear();
  // Installing returns the earlier handler, which has to be put back once the two calls are done;
  // otherwise later warnings would end up in g_warnings instead of the usual output.
  const QtMessageHandler previous = qInstallMessageHandler(keep_warning);
  view_->auto_rr().create(1.2, 1.195, 3, meta("demo:1:3", 3, "demo:1"),
                          [](bool) { throw std::runtime_error("caller broke"); });
  // Throws an int, which a handler for std::exception alone would let through. The create above
  // throws a std::runtime_error, whose text must appear in the log.
  view_->auto_rr().remove(meta("demo:1:3", 3, "demo:1"), [] { throw 1; });
  qInstallMessageHandler(previous);
  EXPECT_EQ(snapshots().size(), 2u);
  std::vector<std::string> notes;
  for (const std::string& text : g_warnings)
    if (text.find("automatic risk-reward") != std::string::npos) notes.push_back(text);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("caller broke"), std::string::npos) << notes[0];
}

// What the meta names decides the match, with the uid ahead of the ticket. With uid a:1, snapshot
// C stays although its ticket, account and symbol agree, because it carries no uid. With ticket 1
// alone, A, C and F go whatever their account. With account a alone, E goes too, since it has no
// account that could contradict.
TEST_F(AutoRrTest, RemovalFollowsTheTradesStrongestIdentity) {
  struct Snap {
    std::string uid;
    long long ticket;
    std::string account;
    std::string symbol;
  };
  // Named by their uid, or by a stand-in name in the symbol-less ones.
  const std::vector<Snap> snaps = {
      {"a:1", 1, "a", "EURUSD"},  // A
      {"a:2", 2, "a", "EURUSD"},  // B
      {"", 1, "a", "EURUSD"},     // C: ticket 1 without uid
      {"", 0, "b", "EURUSD"},     // D: another account
      {"", 0, "", "GBPUSD"},      // E: no account, another symbol
      {"b:1", 1, "b", "EURUSD"},  // F: ticket 1 of another account
  };
  // Each made by the chart, then all handed back at once: made one after
  // another, the later ones would replace those they match.
  Json made = Json::array();
  for (std::size_t i = 0; i < snaps.size(); ++i) {
    remove(Json());
    ASSERT_TRUE(create(1.2, 1.195, 3, meta(snaps[i].uid, snaps[i].ticket, snaps[i].account, snaps[i].symbol))
                    .second);
    Json s = snapshots()[0];
    // A letter by position, A for index 0 up to F for index 5, kept in the style so that
    // remaining() can spell out which snapshots survive, and in which order.
    s["style"]["order"] = std::string(1, char('A' + i));
    made.push_back(std::move(s));
  }
  // A plain drawing never goes with them.
  made.push_back({{"id", "trend-1"}, {"type", "trend"}, {"t1", bar_time(1)}, {"p1", 1.2}, {"t2", bar_time(4)},
                  {"p2", 1.201}});
  const auto install = [&] { view_->drawing_editor().set_drawings_state(Json{{"shapes", made}}); };
  const auto remaining = [&] {
    std::string out;
    for (const Json& s : snapshots()) out += s["style"]["order"].get<std::string>();
    return out;
  };
  struct Case {
    const char* name;
    Json meta;
    const char* kept;
  };
  const Case cases[] = {
      {"uid", {{"uid", "a:1"}, {"ticket", 1}, {"account_key", "a"}, {"symbol", "EURUSD"}}, "BCDEF"},
      {"ticket only", {{"ticket", 1}}, "BDE"},
      {"ticket of an account", {{"ticket", 1}, {"account_key", "a"}}, "BDEF"},
      {"account only", {{"account_key", "a"}}, "DF"},
      {"symbol", {{"symbol", " gbpusd "}}, "ABCDF"},
      {"no meta", Json(), ""},
      {"empty meta", Json::object(), ""},
      {"a miss", {{"uid", "z:9"}}, "ABCDEF"},
  };
  for (const Case& c : cases) {
    install();
    ASSERT_EQ(remaining(), "ABCDEF") << c.name;
    const int emitted = int(spy_->count());
    const std::size_t undo = view_->drawing_editor().drawing_history().undo_depth();
    EXPECT_EQ(remove(c.meta), 1) << c.name;
    EXPECT_EQ(remaining(), c.kept) << c.name;
    EXPECT_EQ(shape_count(), std::string(c.kept).size() + 1) << c.name << ": the trend stays";
    // One signal for a whole removal, no matter how many snapshots went, and none for a miss: the
    // null meta takes all six and still raises the count by 1.
    EXPECT_EQ(spy_->count(), emitted + (std::string(c.kept) == "ABCDEF" ? 0 : 1)) << c.name;
    EXPECT_EQ(view_->drawing_editor().drawing_history().undo_depth(), undo)
        << c.name << ": removal is not undoable";
  }
}

TEST_F(AutoRrTest, RemovingTheSelectedSnapshotClearsTheSelection) {
  ASSERT_TRUE(create(1.2, 1.195, 3, meta("demo:1:1", 1, "demo:1")).second);
  const std::string id = snapshots()[0]["id"].get<std::string>();
  // A click can't select a snapshot, so the probe forces both the selection and the move state.
  // Removal must clear both ids, or the editor would go on pointing at a drawing that no longer
  // exists.
  ChartDrawingEditorProbe::select(*view_, id);
  ChartDrawingEditorProbe::set_moving(*view_, id);
  remove(meta("demo:1:1", 1, "demo:1"));
  EXPECT_EQ(view_->drawing_editor().selected_drawing_id(), "");
  EXPECT_EQ(ChartDrawingEditorProbe::moving_id(*view_), "");
  EXPECT_EQ(view_->drawing_editor().drawing_item(id), nullptr);
}

TEST_F(AutoRrTest, TheUserCannotSelectMoveOrDeleteASnapshot) {
  ASSERT_TRUE(create(1.2, 1.195, 3, meta("demo:1:1", 1, "demo:1")).second);
  QApplication::processEvents();
  const Json before = snapshots()[0];
  const std::string id = before["id"].get<std::string>();
  QWidget* viewport = view_->scene().plot()->viewport();
  const auto at = [&](qint64 t, double p) {
    return view_->scene().plot()->mapFromScene(
        *view_->scene().scene_pos_for_plot_point(view_->bars().plot_x_for_time(t), p));
  };
  // Halfway between bars 2 and 5 at the entry price of 1.2: a point on the drawing's own entry
  // line, so that a click beside it can't be the reason why nothing is selected.
  const QPoint entry = at((bar_time(2) + bar_time(5)) / 2, 1.2);
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, entry);
  QApplication::processEvents();
  EXPECT_EQ(view_->drawing_editor().selected_drawing_id(), "") << "a click does not select it";

  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, entry);
  for (int i = 1; i <= 4; ++i)
    QTest::mouseMove(viewport, entry + QPoint(20 * i, 15 * i));
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, entry + QPoint(80, 60));
  QApplication::processEvents();
  EXPECT_EQ(snapshots()[0], before) << "a drag does not move it";

  ChartDrawingEditorProbe::select(*view_, id);  // as if selected, whatever a click allows
  QTest::keyClick(view_.get(), Qt::Key_Delete);
  view_->drawing_editor().delete_selected_shape();
  EXPECT_EQ(snapshots().size(), 1u) << "the delete command keeps it";
}

// The check reads the held drawing in place; it must answer what comparing
// it with a freshly made one answers, inside a drawings batch and outside.
TEST_F(AutoRrTest, TheCurrentCheckAnswersWhatAFreshSnapshotWouldSay) {
  struct Args {
    double entry;
    double stop;
    int candles;
    Json meta;
  };
  const Args base{1.2, 1.195, 3, meta("demo:1:1", 1, "demo:1")};
  // The snapshot create_auto_rr appends for these, without its id.
  const auto fresh = [&](const Args& a) {
    remove(Json());
    // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
    // lambda that returns Json.
    EXPECT_TRUE(create(a.entry, a.stop, a.candles, a.meta).second);
    Json s = snapshots().at(0);
    s.erase("id");
    return s;
  };
  const auto with = [&](const char* key, Json value) {
    Args a = base;
    a.meta[key] = std::move(value);
    return a;
  };
  Args no_side = base;
  no_side.meta.erase("side");
  Args no_symbol = base;
  no_symbol.meta.erase("symbol");
  Args sell = base;
  sell.stop = 1.205;
  Args five = base;
  five.candles = 5;
  Args zero = base;
  zero.candles = 0;
  Args one = base;
  one.candles = 1;
  Args moved = base;
  moved.meta["open_time"] = bar_time(4);
  Args padded = with("uid", " demo:1:1 ");
  Args lower = with("symbol", "eurusd");
  Args upper_side = with("side", " BUY ");
  Args other_ticket = with("ticket", 2);
  Args text_ticket = with("ticket", "1");
  // Drawn with the first, checked with the second.
  const std::pair<const char*, std::pair<Args, Args>> calls[] = {
      {"the same", {base, base}},
      {"another stop", {base, sell}},
      {"another entry", {base, Args{1.21, 1.195, 3, base.meta}}},
      {"more candles", {base, five}},
      {"zero and one candle", {zero, one}},
      {"another open bar", {base, moved}},
      {"a padded uid", {base, padded}},
      {"a lower-case symbol", {base, lower}},
      {"the side spelled otherwise", {base, upper_side}},
      {"the side left to the stop", {base, no_side}},
      {"the chart's symbol", {no_symbol, no_symbol}},
      {"the chart's symbol against the meta's", {no_symbol, base}},
      {"another ticket", {base, other_ticket}},
      {"the ticket as text", {base, text_ticket}},
  };
  // Both rounds run the same checks, the second inside a drawings batch. The checks in here are
  // EXPECTs, which lets a failing round still reach end_drawings_batch and close the batch it
  // opened.
  for (const bool batched : {false, true}) {
    if (batched) view_->begin_drawings_batch();
    for (const auto& [name, pair] : calls) {
      const Json held = fresh(pair.first);
      // The expected answer is worked out and not written down: two freshly made snapshots are
      // compared whole. held is a copy, and by now the chart holds the snapshot of the second
      // arguments, so is_current has to judge the drawing it is given.
      const bool same = fresh(pair.second) == held;
      const Args& b = pair.second;
      EXPECT_EQ(view_->auto_rr().is_current(held, b.entry, b.stop, b.candles, b.meta), same)
          << name << (batched ? " (batched)" : "");
    }
    // The held drawing changed where only a whole comparison would see it.
    const Json held = fresh(base);
    Json reordered = held;
    Json& style = reordered["style"];
    // Copied before the erase, then put back, which moves the member to the end if the object
    // keeps insertion order. The expected answer comes from Json's own comparison, so it fits
    // either kind of object.
    const Json tag = style["tag"];
    style.erase("tag");
    style["tag"] = tag;
    const auto changed = [&](const std::function<void(Json&)>& change) {
      Json s = held;
      change(s);
      return s;
    };
    const std::pair<const char*, Json> drawings[] = {
        {"with an id", changed([](Json& s) { s["id"] = "native-3-x"; })},
        {"members reordered", reordered},
        {"an extra style member", changed([](Json& s) { s["style"]["extra"] = 1; })},
        {"a style member gone", changed([](Json& s) { s["style"].erase("candles"); })},
        {"a default changed", changed([](Json& s) { s["style"]["rrTpLevels"] = Json::array(); })},
        {"another dash", changed([](Json& s) { s["style"]["dash"] = {4, 4}; })},
        {"a width as a float", changed([](Json& s) { s["style"]["lineWidth"] = 1.0; })},
        {"the tag in capitals", changed([](Json& s) { s["style"]["tag"] = "AUTO_RR_SNAPSHOT"; })},
        {"unlocked", changed([](Json& s) { s["locked"] = false; })},
        {"from another panel", changed([](Json& s) { s["src"] = 4; })},
        {"another end", changed([](Json& s) { s["t2"] = s["t2"].get<long long>() + 1; })},
        {"the type in capitals", changed([](Json& s) { s["type"] = "RR"; })},
        {"no style", changed([](Json& s) { s.erase("style"); })},
    };
    for (const auto& [name, drawing] : drawings) {
      // held has no id, so the id is taken off a copy before comparing, while is_current gets the
      // drawing with its id and has to overlook it.
      Json compared = drawing;
      compared.erase("id");
      const bool same = compared == held;
      EXPECT_EQ(view_->auto_rr().is_current(drawing, base.entry, base.stop, base.candles, base.meta),
                same || std::string(name) == "with an id")
          << name << (batched ? " (batched)" : "");
    }
    if (batched) view_->end_drawings_batch();
  }
}

// A null meta matches a snapshot, but a shape without both the type and the tag is refused. When a
// field is present on both sides and differs, the match fails even if the uid agrees: uid a:1 with
// ticket 8 is refused against ticket 7. A ticket that can't be read, such as x, counts as absent,
// so that meta acts like an empty one.
TEST(AutoRrMatchRule, OnlySnapshotsMatchAndSharedFieldsVeto) {
  const Json snapshot = {{"type", " RR "},
                         {"style",
                          {{"tag", "AUTO_RR_SNAPSHOT"},
                           {"uid", "a:1"},
                           {"ticket", "7"},
                           {"account_key", " a "},
                           {"symbol", "eurusd"}}}};
  struct Case {
    const char* name;
    Json shape;
    Json meta;
    bool matches;
  };
  const Json plain_rr = {{"type", "rr"}, {"style", {{"uid", "a:1"}}}};
  // The symbol holds a u with umlaut, whose capital form ASCII-only lower-casing would miss. The
  // two names that must not match differ from it by a single letter, so the folding may not blur
  // different names.
  const Json umlaut = {{"type", "rr"},
                       {"style", {{"tag", "auto_rr_snapshot"}, {"uid", "u:1"}, {"symbol", "d\u00fcsseldorf"}}}};
  const Case cases[] = {
      {"not a snapshot", plain_rr, Json(), false},
      {"a box with the tag", {{"type", "box"}, {"style", {{"tag", "auto_rr_snapshot"}}}}, Json(), false},
      {"no meta", snapshot, Json(), true},
      {"same uid", snapshot, {{"uid", " a:1 "}}, true},
      {"uid with another ticket", snapshot, {{"uid", "a:1"}, {"ticket", 8}}, false},
      {"uid with another account", snapshot, {{"uid", "a:1"}, {"account_key", "b"}}, false},
      {"ticket as text", snapshot, {{"ticket", "7"}}, true},
      {"unreadable ticket and nothing else", snapshot, {{"ticket", "x"}}, true},
      {"symbol in another case", snapshot, {{"symbol", " EURUSD"}}, true},
      {"another symbol", snapshot, {{"symbol", "GBPUSD"}}, false},
      {"account only", snapshot, {{"account_key", "a"}}, true},
      {"a uid padded past ASCII", snapshot, {{"uid", "a:1\u00a0"}}, true},
      {"a symbol past ASCII in another case", umlaut, {{"symbol", "D\u00dcSSELDORF"}}, true},
      {"another symbol past ASCII", umlaut, {{"symbol", "d\u00fcsseldorp"}}, false},
      {"a symbol past ASCII vetoes", umlaut, {{"uid", "u:1"}, {"symbol", "d\u00f6sseldorf"}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(auto_rr_shape_matches_meta(c.shape, c.meta), c.matches) << c.name;
}

}  // namespace native_chart_view_auto_rr_test
}  // namespace vantrel::charting
