/*
 * Drives a native chart's drawing editor and checks what each change leaves behind: the shapes
 * payload, selection, undo depth, render count and emitted signals. The fixture builds a fresh
 * view for its tests, which act through key presses, the probe or the editor's own methods and
 * then read the result back through small helpers. A signal spy attached to the chart bridge
 * separates edits made in the view, which emit, from incoming payloads, which must not. The
 * clipboard is shared by the whole process, so the tests reset or overwrite it before relying on
 * it. The last two tests call the duplicate policy functions directly and need no view.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_duplicate.h"
#include "charting/native/policy/drawing_tool_defaults.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

// Drives the chart and reads its drawing editor's state.
class ChartDrawingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    // The panel id comes back in two places: as the 2 in generated ids of the form native-2-...,
    // and as the src value of shapes that arrive without one.
    view_->set_panel_id(2);
    // The context goes in lower case while the signal is expected to carry EURUSD and M15, so the
    // view must upper-case it. M15 also sets the 900-second bar that the paste tests count on.
    view_->set_context("eurusd", "m15");
    spy_ = std::make_unique<QSignalSpy>(view_->chart_bridge(), &NativeChartBridge::drawings_changed);
    // Clipboard text outlives a single test, so a copy made by an earlier one could otherwise be
    // picked up by a paste here.
    QGuiApplication::clipboard()->clear();
  }

  NativeChartView& view() { return *view_; }
  int emissions() const { return int(spy_->count()); }
  // The signal's arguments are symbol, timeframe and payload text, so index 2 is the JSON. At
  // least one emission must have happened, since last() on an empty spy is invalid.
  Json last_emitted() const { return Json::parse(spy_->last().at(2).toString().toStdString()); }
  // Returns its own copy of the list, so a test can hold it as a "before" state while the editor
  // goes on changing.
  Json shapes() const { return view_->drawing_editor().drawings_payload()["shapes"]; }

  // A new shape is selected unless told otherwise, which is what lets the next key press or lock
  // act on it. A null tpl means that no template choice is given.
  static void append(NativeChartView& v, const Json& shape, bool select = true, const Json& tpl = Json()) {
    ChartDrawingEditorProbe::append_shape(v, shape, select, tpl);
  }
  static void select(NativeChartView& v, const std::string& id) { ChartDrawingEditorProbe::select(v, id); }
  static const std::string& moving(NativeChartView& v) { return ChartDrawingEditorProbe::moving_id(v); }
  static void set_moving(NativeChartView& v, const std::string& id) {
    ChartDrawingEditorProbe::set_moving(v, id);
  }
  static int renders(const NativeChartView& v) { return ChartDrawingEditorProbe::render_count(v); }
  static bool render_deferred(const NativeChartView& v) {
    return ChartDrawingEditorProbe::render_deferred_while_moving(v);
  }
  static std::size_t undo_depth(const NativeChartView& v) {
    return v.drawing_editor().drawing_history().undo_depth();
  }
  static std::size_t redo_depth(const NativeChartView& v) {
    return v.drawing_editor().drawing_history().redo_depth();
  }
  static bool undo(NativeChartView& v) { return v.drawing_editor().drawing_history().undo(); }
  static bool redo(NativeChartView& v) { return v.drawing_editor().drawing_history().redo(); }
  static void lock(NativeChartView& v) { ChartDrawingEditorProbe::toggle_selected_lock(v); }
  static void remove(NativeChartView& v) { v.drawing_editor().delete_selected_shape(); }
  static bool replace_once(const NativeChartView& v) {
    return ChartDrawingEditorProbe::replace_managed_trade_overlays_once(v);
  }
  static std::map<std::string, long long> templates(const NativeChartView& v) {
    return ChartDrawingEditorProbe::template_selections(v);
  }
  static Json default_style(const NativeChartView& v, const std::string& kind) {
    return ChartDrawingEditorProbe::default_style(v, kind);
  }
  static QPen pen(const NativeChartView& v, const Json& shape, bool selected) {
    return v.drawing_editor().shape_pen(shape, selected);
  }
  // Takes both ends of a segment and gives back only the second one, as time and price, because
  // the first end stays fixed while snapping.
  static std::pair<qint64, double> snap(const NativeChartView& v, const std::string& kind, qint64 t1,
                                        double p1, qint64 t2, double p2) {
    return ChartDrawingEditorProbe::snap_segment_to_45(v, kind, t1, p1, t2, p2);
  }
  static std::pair<long long, double> offsets(const NativeChartView& v) {
    return v.drawing_editor().drawing_clipboard().offsets();
  }
  static std::string op_of_last_step(const NativeChartView& v) {
    return v.drawing_editor().drawing_history().last_op();
  }

  // Sends a real key click to the view, so the shortcut handling is tested along with the edit.
  // Ctrl is the default; plain keys such as Delete must pass NoModifier.
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    QTest::keyClick(view_.get(), k, mods);
  }

  // Members are destroyed in reverse order: spy, then view, then clock. The view is given a
  // pointer to the clock, so the clock has to stay declared before it.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
  std::unique_ptr<QSignalSpy> spy_;
};

namespace chart_drawing_editor_payload_test {

// Spans 3600 seconds, which is four M15 bars. It has no id, so appending it makes the editor
// generate one; tests that need a known id add it through with().
const Json kPayloadTrend = {
    {"type", "trend"}, {"t1", 1'700'000'000}, {"p1", 1.1}, {"t2", 1'700'003'600}, {"p2", 1.2}};

Json line(const std::string& id, double p, bool locked = false) {
  return {{"id", id}, {"type", "hline"}, {"p", p}, {"locked", locked}};
}

// Works on a copy, so shared constants such as kPayloadTrend stay unchanged. Fields that already
// exist are overwritten and new ones are added.
Json with(Json shape, const Json& fields) {
  shape.update(fields);
  return shape;
}

Json payload(std::initializer_list<Json> shapes) {
  // Starting from an explicit array keeps an empty shape list as [] instead of null.
  Json list = Json::array();
  for (const Json& s : shapes) list.push_back(s);
  return Json{{"v", 2}, {"engine", "native"}, {"shapes", std::move(list)}};
}

TEST_F(ChartDrawingsTest, EveryEditEmitsOnceACompactEnvelopeWithGeneratedIds) {
  const QRegularExpression id_rule("^native-2-[0-9a-f]{32}$");
  append(view(), {{"type", "hline"}, {"p", 1.25}});
  // Appended without selecting, so the first line stays selected and the lock and delete steps
  // below act on that one, not on "kept".
  append(view(), line("kept", 1.3, true), false);
  ASSERT_EQ(emissions(), 2);
  const std::string id = view().drawing_editor().selected_drawing_id();
  EXPECT_TRUE(id_rule.match(QString::fromStdString(id)).hasMatch()) << id;

  struct Step {
    const char* name;
    std::function<void()> run;
  };
  // The steps run in order on one view. After "delete" only the locked line is left, so "clear
  // all" has nothing to remove and must still emit once.
  const Step steps[] = {{"lock", [&] { lock(view()); }},
                        {"unlock", [&] { lock(view()); }},
                        {"delete", [&] { remove(view()); }},
                        {"clear all", [&] { view().drawing_editor().clear_all_drawings(); }}};
  for (const Step& s : steps) {
    const int before = emissions();
    s.run();
    ASSERT_EQ(emissions(), before + 1) << s.name;
    const QList<QVariant> args = spy_->last();
    EXPECT_EQ(args.at(0).toString(), "EURUSD") << s.name;
    EXPECT_EQ(args.at(1).toString(), "M15") << s.name;
    const std::string text = args.at(2).toString().toStdString();
    // Spaced JSON would put ", " between members. None of the shapes used here holds that text in
    // a value, so finding it would mean the envelope is not compact.
    EXPECT_EQ(text.find(", "), std::string::npos) << s.name;
    const Json sent = Json::parse(text);
    EXPECT_FALSE(sent.contains("ts")) << s.name;
    EXPECT_EQ(sent["engine"], "native") << s.name;
    for (const Json& shape : sent["shapes"]) EXPECT_EQ(shape["src"], 2) << s.name;
  }
  // Only the locked line survives clearing, and clearing it again still emits.
  ASSERT_EQ(shapes().size(), 1u);
  EXPECT_EQ(shapes()[0]["id"], "kept");
  view().drawing_editor().clear_all_drawings();
  EXPECT_EQ(shapes().size(), 1u);
  // Two appends, four steps and the second clear make seven.
  EXPECT_EQ(emissions(), 7);
  EXPECT_EQ(view().drawing_editor().export_drawings_state().toStdString(),
            dump_compact(view().drawing_editor().drawings_payload()));
}

TEST_F(ChartDrawingsTest, AFreshViewExportsTheEmptyEnvelope) {
  // Compares the text itself, so the key order v, engine, shapes and the absence of spaces are
  // part of the expected format.
  EXPECT_EQ(view().drawing_editor().export_drawings_state(), R"({"v":2,"engine":"native","shapes":[]})");
}

TEST_F(ChartDrawingsTest, IncomingPayloadsNeverEmitAndAnEqualOneChangesNothing) {
  view().drawing_editor().set_drawings_state(payload({line("a", 1.1), line("b", 1.2)}), false);
  EXPECT_EQ(emissions(), 0);
  ASSERT_EQ(shapes().size(), 2u);
  EXPECT_EQ(shapes()[0]["src"], 2);  // filled from the panel

  append(view(), line("c", 1.3));
  const int renders_before = renders(view());
  // Loading two lines recorded no undo step; the single step belongs to the append of "c".
  ASSERT_EQ(undo_depth(view()), 1u);
  const Json current = shapes();
  struct Case {
    const char* name;
    Json state;
  };
  // Equality must ignore the order of shapes, an extra ts, missing envelope fields, and whether
  // the state comes as an object or as JSON text. If one of these counted as a change, the user's
  // selection and undo history would be lost for nothing.
  const Case equal[] = {
      {"reordered", Json{{"shapes", Json::array({current[2], current[0], current[1]})}}},
      {"store envelope with ts", Json{{"v", 2}, {"ts", 1'700'000'000'123}, {"shapes", current}}},
      {"as text", Json(dump_compact(payload({current[1], current[2], current[0]})))},
  };
  for (const Case& c : equal) {
    // The flag is set again for every case because even a payload that changes nothing has to use
    // it up. Left set, it would carry over to a later, unrelated payload.
    view().drawing_editor().set_replace_managed_trade_overlays_once(true);
    view().drawing_editor().set_drawings_state(c.state, false);
    EXPECT_EQ(renders(view()), renders_before) << c.name;
    EXPECT_EQ(undo_depth(view()), 1u) << c.name;
    EXPECT_EQ(view().drawing_editor().selected_drawing_id(), "c") << c.name;
    EXPECT_FALSE(replace_once(view())) << c.name;
  }
  EXPECT_EQ(emissions(), 1);

  // A payload that really differs renders once, empties the history and drops the selection, since
  // "c" is no longer among the shapes. The emission count stays at the 1 caused by the earlier
  // append.
  view().drawing_editor().set_drawings_state(QString(R"({"shapes":[{"id":"z","type":"vline","t":5}]})"));
  EXPECT_EQ(renders(view()), renders_before + 1);
  EXPECT_EQ(undo_depth(view()), 0u);
  EXPECT_FALSE(undo(view()));
  EXPECT_TRUE(view().drawing_editor().selected_drawing_id().empty());
  EXPECT_EQ(emissions(), 1);
}

TEST_F(ChartDrawingsTest, UndoAndRedoKeysPutStatesBackWithOneEmissionEach) {
  append(view(), line("first", 1.1));
  append(view(), {{"type", "hline"}, {"p", 1.2}});
  const std::string created = view().drawing_editor().selected_drawing_id();
  ASSERT_EQ(emissions(), 2);

  key(Qt::Key_Z);
  EXPECT_EQ(emissions(), 3);
  EXPECT_EQ(last_emitted()["shapes"].size(), 1u);
  // Undo brings back the selection together with the shapes: before the second append, "first" was
  // the selected one.
  EXPECT_EQ(view().drawing_editor().selected_drawing_id(), "first");

  key(Qt::Key_Y);
  EXPECT_EQ(emissions(), 4);
  EXPECT_EQ(shapes().size(), 2u);
  EXPECT_EQ(view().drawing_editor().selected_drawing_id(), created);

  key(Qt::Key_Z);
  key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);  // the other redo key
  // One emission for each of the last two keys: the undo makes five and the redo makes six.
  EXPECT_EQ(emissions(), 6);
  EXPECT_EQ(view().drawing_editor().selected_drawing_id(), created);

  // Delete, then its undo restores the drawing.
  key(Qt::Key_Delete, Qt::NoModifier);
  EXPECT_EQ(shapes().size(), 1u);
  EXPECT_EQ(op_of_last_step(view()), "delete");
  key(Qt::Key_Z);
  EXPECT_EQ(shapes().size(), 2u);
  EXPECT_EQ(emissions(), 8);

  // A new change empties the redo stack; undo runs dry with no emission.
  append(view(), line("third", 1.4));
  // Undoing the delete had left one step to redo, and the new append has to discard it, because
  // that step no longer follows from the current state.
  EXPECT_EQ(redo_depth(view()), 0u);
  EXPECT_FALSE(redo(view()));
  // Stops when undo() returns false. The final failed call must not emit, which the comparison
  // with the settled count confirms by trying once more.
  while (undo(view())) {
  }
  const int settled = emissions();
  EXPECT_TRUE(shapes().empty());
  EXPECT_FALSE(undo(view()));
  EXPECT_EQ(emissions(), settled);

  view().set_context("EURUSD", "M15");  // the same context still forgets the history
  // The undo loop above left steps that could be redone, so a refusal here can only come from
  // set_context.
  EXPECT_FALSE(redo(view()));
}

TEST_F(ChartDrawingsTest, TheHistoryKeepsTheNewest120StepsAndNoRepeat) {
  // One append more than the limit: 121 steps are recorded, the oldest is dropped, and 120 undos
  // leave the one line whose step was lost.
  for (int i = 0; i < 121; ++i) append(view(), line("l" + std::to_string(i), 1.0 + i * 0.01), false);
  int undone = 0;
  while (undo(view())) ++undone;
  EXPECT_EQ(undone, 120);
  EXPECT_EQ(shapes().size(), 1u);  // the first line is older than the stack

  // Locking twice records two steps; undoing both restores the first state.
  select(view(), "l0");
  lock(view());
  lock(view());
  EXPECT_EQ(undo_depth(view()), 2u);
  EXPECT_FALSE(shapes()[0]["locked"].get<bool>());
  // Takes back only the second toggle, so the line is locked again, as it was between the two
  // calls.
  ASSERT_TRUE(undo(view()));
  EXPECT_TRUE(shapes()[0]["locked"].get<bool>());
}

TEST_F(ChartDrawingsTest, AppendDeleteAndLockEdgeCases) {
  // A template number below zero is stored as 0, so -3 becomes 0. "b" passes no template and gets
  // no entry, while "c" gets its 4 although it isn't selected.
  append(view(), line("a", 1.1), true, -3);
  append(view(), line("b", 1.2), true);
  append(view(), line("c", 1.3), false, 4);
  EXPECT_EQ(templates(view()), (std::map<std::string, long long>{{"a", 0}, {"c", 4}}));
  EXPECT_EQ(view().drawing_editor().selected_drawing_id(), "b");

  // The tag has outer spaces and mixed case, yet must still be recognised. The shape is selected
  // when delete is called, so the unchanged count of four shows a refusal and not a missing
  // selection.
  const Json snapshot = {{"id", "auto"},
                         {"type", "rr"},
                         {"t1", 1},
                         {"p1", 1.0},
                         {"t2", 2},
                         {"p2", 2.0},
                         {"style", {{"tag", " Auto_RR_Snapshot "}}}};
  append(view(), snapshot);
  const int before = emissions();
  remove(view());
  EXPECT_EQ(emissions(), before);
  EXPECT_EQ(shapes().size(), 4u);

  select(view(), "a");
  lock(view());
  remove(view());  // a locked drawing is deleted like any other
  EXPECT_EQ(shapes().size(), 3u);
  // Deleting a shape also has to drop its template entry, or the map would keep ids that no longer
  // exist.
  EXPECT_EQ(templates(view()).count("a"), 0u);
  const int after = emissions();
  remove(view());  // nothing selected
  lock(view());
  EXPECT_EQ(emissions(), after);
}

TEST_F(ChartDrawingsTest, AnIncomingPayloadKeepsADragAndItsLiveRecord) {
  Json bars = Json::array();
  // Bars start 900 seconds before the trend's t1, so its ends fall exactly on bars 1 and 5.
  for (int i = 0; i < 50; ++i)
    bars.push_back(
        {{"time", 1'699'999'100 + i * 900}, {"open", 1.1}, {"high", 1.2}, {"low", 1.0}, {"close", 1.1}});
  view().set_candles(charting::parse_candle_payloads(bars));
  view().drawing_editor().set_drawings_state(payload({with(kPayloadTrend, {{"id", "t"}}), line("h", 1.5)}));
  set_moving(view(), "t");
  (*view().drawing_editor().shape_by_id("t"))["p2"] = 1.3;  // the drag's live geometry
  const int rendered = renders(view());

  // This payload still says p2 is 1.2 for the dragged trend and moves "h" to 1.6. The drag's 1.3
  // must win for "t", while "h" takes the new value.
  view().drawing_editor().set_drawings_state(payload({with(kPayloadTrend, {{"id", "t"}}), line("h", 1.6)}));
  EXPECT_EQ(moving(view()), "t");
  EXPECT_DOUBLE_EQ(view().drawing_editor().shape_by_id("t")->at("p2").get<double>(), 1.3);
  EXPECT_DOUBLE_EQ(view().drawing_editor().shape_by_id("h")->at("p").get<double>(), 1.6);
  EXPECT_EQ(renders(view()), rendered) << "the render waits for the move's end";
  EXPECT_TRUE(render_deferred(view()));

  // The dragged shape is absent this time, so there is nothing left to move: the drag ends, the
  // shape goes, and exactly one render takes place.
  view().drawing_editor().set_drawings_state(payload({line("h", 1.7)}));
  EXPECT_TRUE(moving(view()).empty());
  EXPECT_EQ(view().drawing_editor().shape_by_id("t"), nullptr);
  EXPECT_EQ(renders(view()), rendered + 1);
}

TEST_F(ChartDrawingsTest, AnIncomingPayloadEndsTheDragOfADraftOrderLine) {
  const Json draft = {{"id", "o"},
                      {"type", "hline"},
                      {"p", 1.2},
                      {"style", {{"tag", "trade_pending_order"}, {"role", "tp"}, {"state", "draft"}}}};
  view().drawing_editor().set_drawings_state(payload({draft}));
  set_moving(view(), "o");
  // With this flag set and a draft order line under the drag, the incoming price of 1.25 replaces
  // the live record and the move ends. The plain trend in the test above kept its own geometry
  // instead.
  view().drawing_editor().set_replace_managed_trade_overlays_once(true);
  view().drawing_editor().set_drawings_state(payload({with(draft, {{"p", 1.25}})}));
  EXPECT_TRUE(moving(view()).empty());
  EXPECT_DOUBLE_EQ(view().drawing_editor().shape_by_id("o")->at("p").get<double>(), 1.25);
}

TEST_F(ChartDrawingsTest, PasteLandsOneBarLaterAndAStepHigher) {
  view().set_price_precision(5, 0.00001);
  // The visible price span is 0.02. With a price step of 0.00001 that gives a shift of 0.01, the
  // first row of CopyOffsetsTable, so 1.1 becomes 1.11 and 1.2 becomes 1.21.
  view().scene().plot()->viewBox()->setRange(plot::ViewRange{{{0.0, 100.0}, {1.09, 1.11}}});
  append(view(), kPayloadTrend);
  const std::string source = view().drawing_editor().selected_drawing_id();
  key(Qt::Key_C);
  const QString text = QGuiApplication::clipboard()->text();
  ASSERT_TRUE(text.startsWith("oskel:drawing:"));
  EXPECT_NE(text.indexOf(R"({"v": 1, "shape": {)"), -1);

  key(Qt::Key_V);
  const Json all = shapes();
  ASSERT_EQ(all.size(), 2u);
  const Json& pasted = all[1];
  EXPECT_NE(pasted["id"], source);
  EXPECT_EQ(view().drawing_editor().selected_drawing_id(), pasted["id"].get<std::string>());
  EXPECT_EQ(pasted["t1"], kPayloadTrend["t1"].get<long long>() + 900);
  EXPECT_EQ(pasted["t2"], kPayloadTrend["t2"].get<long long>() + 900);
  EXPECT_NEAR(pasted["p1"].get<double>(), 1.11, 1e-12);
  EXPECT_NEAR(pasted["p2"].get<double>(), 1.21, 1e-12);
  // One emission for the append and one for the paste; the copy in between changes no drawing and
  // emits nothing.
  EXPECT_EQ(emissions(), 2);

  key(Qt::Key_Z);
  EXPECT_EQ(shapes().size(), 1u);
  EXPECT_EQ(emissions(), 3);
}

TEST_F(ChartDrawingsTest, PasteReadsTheClipboardOrTheCopyInMemory) {
  const Json snapshot = {{"type", "rr"}, {"style", {{"tag", "auto_rr_snapshot"}}}};
  const std::string prefixed_trend =
      std::string("oskel:drawing:") + dump_spaced({{"v", 1}, {"shape", kPayloadTrend}});
  struct Case {
    const char* name;
    std::string clipboard;
    bool copied_before;
    const char* pasted_type;  // null: nothing pasted
  };
  // The pasted type tells where the shape came from: "trend" is only ever in the clipboard text
  // and "vline" only in the earlier copy. The oversized rows hold valid JSON with 1,048,576
  // padding characters, so they are turned down for their length and fall back to the copy, if
  // there is one.
  const Case cases[] = {
      {"prefixed shape", prefixed_trend, false, "trend"},
      {"plain words, earlier copy", "some words", true, "vline"},
      {"broken JSON, no copy", "oskel:drawing:{\"v\": 1, \"shape\": {", false, nullptr},
      {"broken JSON, earlier copy", "oskel:drawing:{", true, "vline"},
      {"automatic snapshot", std::string("oskel:drawing:") + dump_spaced({{"shape", snapshot}}), false,
       nullptr},
      {"over a mebibyte, earlier copy",
       "oskel:drawing:{\"shape\":" + dump_compact(kPayloadTrend) + ",\"pad\":\"" + std::string(1 << 20, 'x') + "\"}",
       true, "vline"},
      {"over a mebibyte, no copy",
       "oskel:drawing:{\"shape\":" + dump_compact(kPayloadTrend) + ",\"pad\":\"" + std::string(1 << 20, 'x') + "\"}",
       false, nullptr},
  };
  for (const Case& c : cases) {
    // A new view for each case keeps a copy remembered in one from being pasted in the next. It is
    // given no panel id, which is why the pasted src is 0.
    NativeChartView v(nullptr, &clock_);
    QSignalSpy spy(v.chart_bridge(), &NativeChartBridge::drawings_changed);
    if (c.copied_before) {
      append(v, {{"type", "vline"}, {"t", 100}});
      QTest::keyClick(&v, Qt::Key_C, Qt::ControlModifier);
    }
    const std::size_t before = v.drawing_editor().drawings_payload()["shapes"].size();
    // Runs after Ctrl+C, so it replaces the text the copy put there and leaves only the editor's
    // own memory of it.
    QGuiApplication::clipboard()->setText(QString::fromStdString(c.clipboard));
    const int emitted = int(spy.count());
    QTest::keyClick(&v, Qt::Key_V, Qt::ControlModifier);
    const Json& after = v.drawing_editor().drawings_payload()["shapes"];
    if (!c.pasted_type) {
      EXPECT_EQ(after.size(), before) << c.name;
      EXPECT_EQ(spy.count(), emitted) << c.name;
      continue;
    }
    ASSERT_EQ(after.size(), before + 1) << c.name;
    EXPECT_EQ(after.back()["type"], c.pasted_type) << c.name;
    EXPECT_EQ(after.back()["src"], 0) << c.name;
  }
}

TEST_F(ChartDrawingsTest, CopyLeavesTheClipboardAloneForWhatCannotBeCopied) {
  // A marker text: if one of the three refused copies wrote or cleared the clipboard, the
  // comparison below would fail.
  QGuiApplication::clipboard()->setText("untouched");
  key(Qt::Key_C);  // nothing selected
  append(view(), {{"type", "hline"}, {"p", 1.0}, {"style", {{"tag", "trade_sltp"}}}});
  key(Qt::Key_C);
  append(view(), {{"type", "rr"}, {"style", {{"tag", "auto_rr_snapshot"}}}});
  key(Qt::Key_C);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "untouched");

  // A locked drawing with text in other scripts: its copy keeps both.
  append(view(),
         {{"type", "text"}, {"locked", true}, {"t", 10}, {"p", 1.0}, {"style", {{"text", "Тест 株価 é"}}}});
  key(Qt::Key_C);
  EXPECT_NE(QGuiApplication::clipboard()->text().indexOf("Тест 株価 é"), -1);
  key(Qt::Key_V);
  EXPECT_TRUE(shapes().back()["locked"].get<bool>());
}

TEST_F(ChartDrawingsTest, PastedStrokesMoveEveryPoint) {
  append(view(), {{"type", "pen"}, {"points", {{100, 1.0}, {160, 1.5}, {220, 1.25}}}});
  key(Qt::Key_C);
  key(Qt::Key_V);
  // The price shift depends on the visible range, which this test doesn't set, so it is read from
  // the editor. The time shift is known: one M15 bar of 900 seconds.
  const auto [dt, dp] = offsets(view());
  EXPECT_EQ(dt, 900);
  const Json all = shapes();
  const Json& original = all.front()["points"];
  const Json& points = all.back()["points"];
  ASSERT_EQ(points.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(points[i][0].get<double>(), original[i][0].get<double>() + 900) << i;
    EXPECT_NEAR(points[i][1].get<double>(), original[i][1].get<double>() + dp, 1e-12) << i;
  }
}

TEST_F(ChartDrawingsTest, DefaultStylesFollowTheTheme) {
  struct Case {
    const char* theme;
    const char* kind;
    const char* key;
    Json expected;
  };
  // A nullptr expectation means the key is absent: a circle has no extendSide, while a box has one
  // set to "none". The "unknown" rows cover the fallback for kinds without defaults of their own.
  const Case cases[] = {
      {"dark", "text", "textColor", "#38bdf8"},     {"light", "text", "textColor", "#2563eb"},
      {"dark", "hline", "strokeColor", "#d4af37"},  {"light", "hline", "strokeColor", "#667085"},
      {"dark", "trend", "textColor", "#d9dde3"},    {"light", "ray", "textColor", "#1f2937"},
      {"dark", "vline", "textAlign", "center"},     {"dark", "hline", "textAlign", "right"},
      {"dark", "box", "fillOpacity", 0.18},         {"dark", "box", "extendSide", "none"},
      {"dark", "circle", "extendSide", nullptr},    {"light", "circle", "fillColor", "#667085"},
      {"dark", "rr", "slColor", "#ef4444"},         {"light", "rr", "tpColor", "#16a34a"},
      {"light", "rr", "entryColor", "#7c6f00"},     {"dark", "marker", "markerColor", "#d4af37"},
      {"light", "marker", "lineWidth", 6},          {"dark", "pen", "penColor", "#d9dde3"},
      {"light", "arrow", "strokeColor", "#667085"}, {"dark", "unknown", "strokeColor", "#38bdf8"},
      {"light", "unknown", "lineWidth", 2},
  };
  for (const Case& c : cases) {
    view().set_theme(c.theme);
    // Checking contains first turns a missing key into null, which the nullptr row can compare
    // with, and avoids indexing a const object by a key it lacks.
    const Json style = default_style(view(), c.kind);
    EXPECT_EQ(style.contains(c.key) ? style[c.key] : Json(), c.expected)
        << c.theme << " " << c.kind << " " << c.key;
  }
  view().set_theme("light");
  for (const Json& level : default_style(view(), "fib")["fibLevels"]) EXPECT_EQ(level["color"], "#667085");
  EXPECT_EQ(default_style(view(), "fib")["fibLevels"].size(), 6u);
}

// Stands in for the template store and hands back its two fields whatever it is asked for, so a
// test controls both sources of saved settings directly.
class SavedTemplates final : public DrawingToolTemplates {
 public:
  Json template_settings;
  std::string settings_text;
  Json last_template_settings(const std::string&, const QString&) override { return template_settings; }
  std::string last_settings(const std::string&) override { return settings_text; }
};

TEST_F(ChartDrawingsTest, SavedSettingsNeverGiveALabel) {
  auto saved = std::make_unique<SavedTemplates>();
  // The raw pointer is taken before ownership moves to the editor. It lets the test change the
  // answers later and is valid only while the editor keeps the store.
  SavedTemplates* store = saved.get();
  view().drawing_editor().set_drawing_tool_templates(std::move(saved));
  // Three outcomes from one text: the label is dropped, the width of 3 is used, and the null
  // colour gives way to the theme's default instead of erasing it.
  store->settings_text = R"({"text":"old label","lineWidth":3,"strokeColor":null})";
  Json style = default_style(view(), "hline");
  EXPECT_EQ(style["text"], "");
  EXPECT_EQ(style["lineWidth"], 3);
  EXPECT_EQ(style["strokeColor"], "#d4af37");

  // The settings text still says width 3, so getting 4 shows that template settings win over it.
  // Their label is dropped too.
  store->template_settings = {{"text", "template label"}, {"lineWidth", 4}};
  style = default_style(view(), "hline");
  EXPECT_EQ(style["text"], "");
  EXPECT_EQ(style["lineWidth"], 4);

  store->template_settings = Json();
  // Text that can't be parsed counts as no saved settings, which brings back the default width of
  // 1.
  store->settings_text = "not json";
  EXPECT_EQ(default_style(view(), "hline")["lineWidth"], 1);
}

TEST_F(ChartDrawingsTest, PensTable) {
  struct Case {
    const char* name;
    Json shape;
    bool selected;
    Qt::PenStyle style;
    int width;
    const char* colour;
  };
  // Selection adds one to the width, so 2 becomes 3, and a width of 0 is raised to 1. The first
  // colour that parses is used: "nope" is skipped for "#445566". The pen with an empty style gets
  // "#38bdf8", not the "#d9dde3" of its default style, so defaults are not merged in at this
  // point.
  const Case cases[] = {
      {"box without border",
       {{"type", "box"}, {"style", {{"showBorder", false}}}},
       false,
       Qt::NoPen,
       1,
       nullptr},
      {"dashed trend",
       {{"type", "trend"}, {"style", {{"dash", {4, 4}}}}},
       false,
       Qt::CustomDashLine,
       1,
       "#d4af37"},
      {"selected width 2",
       {{"type", "trend"}, {"style", {{"lineWidth", 2}}}},
       true,
       Qt::SolidLine,
       3,
       "#d4af37"},
      {"other kind", {{"type", "pen"}, {"style", Json::object()}}, false, Qt::SolidLine, 2, "#38bdf8"},
      {"pen colour",
       {{"type", "pen"}, {"style", {{"penColor", "#112233"}}}},
       false,
       Qt::SolidLine,
       2,
       "#112233"},
      {"bad stroke falls through",
       {{"type", "ray"}, {"style", {{"strokeColor", "nope"}, {"color", "#445566"}, {"lineWidth", 0}}}},
       false,
       Qt::SolidLine,
       1,
       "#445566"},
  };
  for (const Case& c : cases) {
    const QPen p = pen(view(), c.shape, c.selected);
    EXPECT_EQ(p.style(), c.style) << c.name;
    // A pen that draws nothing has no width or colour worth checking, and the row's colour is
    // null.
    if (c.style == Qt::NoPen) continue;
    EXPECT_EQ(int(p.widthF()), c.width) << c.name;
    // A cosmetic pen keeps its width in pixels when the plot is zoomed; otherwise it would scale
    // with the time and price axes.
    EXPECT_TRUE(p.isCosmetic()) << c.name;
    EXPECT_EQ(p.color().name(), c.colour) << c.name;
  }
}

TEST_F(ChartDrawingsTest, ShiftSnapTurnsSegmentsToTheNearest45DegreesOnScreen) {
  NativeChartView& v = view();
  v.set_context("EURUSD", "M1");
  v.resize(900, 600);
  v.show();
  // The view has to be laid out before scene coordinates mean anything, and again after the range
  // changes, because the angles below are measured in pixels.
  QApplication::processEvents();
  Json bars = Json::array();
  for (int i = 0; i < 200; ++i)
    bars.push_back(
        {{"time", 1'700'000'040 + i * 60}, {"open", 1.1}, {"high", 1.2}, {"low", 1.0}, {"close", 1.15}});
  v.set_candles(charting::parse_candle_payloads(bars));
  plot::ViewBox* vb = v.scene().plot()->viewBox();
  vb->setRange(plot::ViewRange{{{0.0, 180.0}, {1.0, 1.2}}});
  QApplication::processEvents();

  const qint64 t1 = 1'700'000'040 + 50 * 60;
  const double p1 = 1.1;
  const QPointF a = vb->mapViewToScene(QPointF(v.bars().plot_x_for_time(double(t1), false), p1));
  const double length = 120.0;
  // One unit of plot x is one bar, so this is the width of a bar on screen. It sets the length
  // tolerance further down.
  const double bar_px = vb->mapViewToScene(QPointF(1.0, p1)).x() - vb->mapViewToScene(QPointF(0.0, p1)).x();
  struct Case {
    double degrees, expected;
  };
  // Steps are 45 degrees wide, so the choice turns at 22.5: 20 is nearer to 0, while 30 is 15 away
  // from 45 and 30 away from 0.
  for (const Case c : {Case{20, 0}, Case{30, 45}, Case{80, 90}, Case{-30, -45}, Case{160, 180}}) {
    const double r = c.degrees * M_PI / 180.0;
    // Screen y grows downwards: a positive angle points down the screen.
    const QPointF b = vb->mapSceneToView(a + QPointF(length * std::cos(r), length * std::sin(r)));
    const auto [t2, p2] = snap(v, "trend", t1, p1, v.bars().time_for_plot_x(b.x(), false), b.y());
    const QPointF end = vb->mapViewToScene(QPointF(v.bars().plot_x_for_time(double(t2), false), p2));
    const QPointF d = end - a;
    EXPECT_NEAR(std::atan2(d.y(), d.x()) * 180.0 / M_PI, c.expected, 1.0) << c.degrees;
    // The end lands on the nearest bar's time: within half a bar on screen.
    EXPECT_NEAR(std::hypot(d.x(), d.y()), length, bar_px / 2.0 + 0.5) << c.degrees;
  }
  // A segment without length has no direction, so its end comes back unchanged.
  EXPECT_EQ(snap(v, "trend", t1, p1, t1, p1), std::make_pair(t1, p1));
  // A ray stays level and runs to the right. Its price goes back to p1, and an end placed 600
  // seconds before the start is moved to one M1 bar after it.
  EXPECT_EQ(snap(v, "ray", t1, p1, t1 - 600, 1.3), std::make_pair(t1 + 60, p1));
  // The end is already to the right, so its time is kept and only the price is levelled.
  EXPECT_EQ(snap(v, "ray", t1, p1, t1 + 600, 1.3), std::make_pair(t1 + 600, p1));
}

TEST(DrawingDuplicatePolicy, CopyOffsetsTable) {
  struct Case {
    Json tf, move, span;
    long long dt;
    double dp;
  };
  // The time shift is cut to whole seconds, is at least 1, and becomes 60 for zero or non-numbers.
  // The price shifts fit the largest of eight price steps, a hundredth of the span, and 0.01, with
  // a missing step counted as 0.01. So 0.5 gives 4.0, a span of 1000 gives 10.0, and no input
  // gives 0.08.
  const Case cases[] = {
      {900, 0.00001, 0.02, 900, 0.01},    {0, 0, 0, 60, 0.08},          {nullptr, nullptr, nullptr, 60, 0.08},
      {"x", "y", "z", 60, 0.08},          {0.4, 0.01, 0, 1, 0.08},      {60, 0.5, -300, 60, 4.0},
      {86400.5, 0.01, 1000, 86400, 10.0}, {3600, 0.25, 0.0, 3600, 2.0},
  };
  for (const Case& c : cases) {
    const DrawingCopyOffsets o = drawing_copy_offsets(c.tf, c.move, c.span);
    EXPECT_EQ(o.time_shift, c.dt) << c.tf << " " << c.move << " " << c.span;
    EXPECT_DOUBLE_EQ(o.price_shift, c.dp) << c.tf << " " << c.move << " " << c.span;
  }
}

TEST(DrawingDuplicatePolicy, SessionsAndCopyableShapes) {
  const Json armed = {{"shape_id", " src "}};
  const Json cloned = {{"shape_id", "src"}, {"clone_id", " cl "}};
  EXPECT_TRUE(duplicate_session(Json()).is_null());
  EXPECT_TRUE(duplicate_session(Json{{"shape_id", "  "}}).is_null());
  // The session comes back as it went in, spaces included; trimming is applied only when ids are
  // compared.
  EXPECT_EQ(duplicate_session(armed), armed);
  EXPECT_EQ(duplicate_session(armed, "src"), armed);
  EXPECT_TRUE(duplicate_session(armed, "other").is_null());
  // An empty id matches no session, which differs from leaving the argument out, as two lines
  // above it where the session is returned without a check.
  EXPECT_TRUE(duplicate_session(armed, "").is_null());
  EXPECT_EQ(duplicate_session(cloned, " cl"), cloned);
  // Once a clone exists, the source id leads to the clone, so later steps act on the copy. Without
  // a clone, or for an unrelated id, the id itself comes back, trimmed.
  EXPECT_EQ(duplicate_effective_shape_id(cloned, "src"), "cl");
  EXPECT_EQ(duplicate_effective_shape_id(cloned, "cl"), "cl");
  EXPECT_EQ(duplicate_effective_shape_id(armed, " src "), "src");
  EXPECT_EQ(duplicate_effective_shape_id(cloned, "other"), "other");

  struct Case {
    Json shape;
    bool copyable;
  };
  // Tags and types are compared without outer spaces or case. The snapshot tag blocks copying only
  // together with type rr, so the box with the same tag passes. A lock doesn't matter, and a value
  // that isn't an object is refused.
  const Case cases[] = {
      {Json{{"type", "trend"}}, true},
      {Json{{"type", "trend"}, {"locked", true}}, true},
      {Json{{"type", "hline"}, {"style", {{"tag", " TRADE_SLTP "}}}}, false},
      {Json{{"type", "hline"}, {"style", {{"tag", "trade_pending_order"}}}}, false},
      {Json{{"type", " RR "}, {"style", {{"tag", "auto_rr_snapshot"}}}}, false},
      {Json{{"type", "box"}, {"style", {{"tag", "auto_rr_snapshot"}}}}, true},
      {Json("trend"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_copyable_drawing_shape(c.shape), c.copyable) << c.shape;
}

}  // namespace chart_drawing_editor_payload_test
}  // namespace vantrel::charting
