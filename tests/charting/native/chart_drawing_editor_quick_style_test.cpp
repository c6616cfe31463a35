/*
 * Exercises the drawing editor by emitting the properties panel's signals by hand, as if its
 * buttons had been pressed, then reading back the shape's JSON, the undo history, the template
 * store and the count of drawings_changed emissions. The signals carry no drawing id: they act on
 * the selected drawing, which is the one drawn last until a test selects another. Box edits
 * announce themselves on the next event loop turn, so tests that count them must process events
 * first, while trend edits count at once. GoogleTest builds a new fixture per test, so the
 * template file, selection and counters start afresh each time.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsItem>
#include <QInputDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/drawing_properties_panel.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/json.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "ui/chart_panel/tool_theme_bridge.h"
#include "ui/chart_panel/tool_theme_templates.h"

namespace vantrel::charting {

// A view on a real template store in a temporary folder, with bars so its
// drawings render, reached through the view's quick-style family.
class QuickStyleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    view_ = make_view();
    // The spy is attached after the view is built, so whatever the setup emits is not counted. It
    // listens to this view's bridge alone; a further view from make_view() adds nothing to
    // emissions().
    spy_ = std::make_unique<QSignalSpy>(view_->chart_bridge(), &NativeChartBridge::drawings_changed);
  }

  // Can be called again within a test: each view gets its own ToolThemeTemplates, but all of them
  // open the same file in dir_, so what one view saves can be read by the next.
  std::unique_ptr<NativeChartView> make_view() {
    auto view = std::make_unique<NativeChartView>(nullptr, &clock_);
    view->set_context("eurusd", "h1");
    view->resize(800, 500);
    Json bars = Json::array();
    for (int i = 0; i < 50; ++i) {
      // Prices climb 0.001 per hourly bar, so the default shape of draw() lies within the data:
      // bar 10 opens at 1.11 and bar 30 at 1.13, its two prices, while its times fall between bars
      // 2 and 3 and between bars 13 and 14.
      const double o = 1.1 + i * 0.001;
      bars.push_back({{"time", 1'700'000'000 + i * 3600},
                      {"open", o},
                      {"high", o + 0.002},
                      {"low", o - 0.002},
                      {"close", o + 0.001}});
    }
    view->set_candles(charting::parse_candle_payloads(bars));
    auto templates = std::make_unique<ToolThemeTemplates>(dir_.filePath("vantrel_cache.sqlite"));
    // The raw pointer has to be taken before the move below, which hands ownership to the editor
    // and leaves the local pointer null. It is valid for as long as that editor keeps the store.
    stores_.push_back(templates.get());
    view->drawing_editor().set_drawing_tool_templates(std::move(templates));
    return view;
  }

  NativeChartView& view() { return *view_; }
  DrawingPropertiesPanel& panel() { return *view_->drawing_editor().ensure_drawing_properties_panel(); }
  // The front entry belongs to the view made in SetUp(), even after a test has built a second one.
  ToolThemeBridge& store() { return stores_.front()->bridge(); }
  int emissions() const { return int(spy_->count()); }
  std::size_t undo_depth() const { return view_->drawing_editor().drawing_history().undo_depth(); }
  std::string last_op() const { return view_->drawing_editor().drawing_history().last_op(); }
  Json shape(const std::string& id) const { return *view_->drawing_editor().shape_by_id(id); }
  // Tells two cases apart: -1 means the drawing has no entry at all, 0 that it has an entry with
  // no template picked.
  long long selection(const std::string& id) const {
    const auto& selections = ChartDrawingEditorProbe::template_selections(*view_);
    const auto it = selections.find(id);
    return it == selections.end() ? -1 : it->second;
  }
  // Draws a shape the way the tools do: the tool's default style and
  // remembered template.
  std::string draw(const std::string& kind, Json extra = Json::object()) {
    // The default style is fetched anew for each drawing, so a template or setting changed since
    // the last one shows up here.
    auto [style, template_id] = ChartDrawingEditorProbe::default_style_and_template(*view_, kind);
    // The counter is shared by all kinds, so ids stay unique within a test: a trend followed by a
    // box gives "trend1" and "box2".
    Json s{{"id", kind + std::to_string(++drawn_)},
           {"type", kind},
           {"t1", 1'700'010'000},
           {"p1", 1.11},
           {"t2", 1'700'050'000},
           {"p2", 1.13},
           {"style", style}};
    // Extra keys overwrite whole top-level values. Passing "style" therefore replaces the tool's
    // default style instead of merging into it.
    for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
    ChartDrawingEditorProbe::append_shape(*view_, s, true, template_id);
    return s["id"].get<std::string>();
  }
  // Sets the selected id directly, without the editor's own selection path; an empty string means
  // nothing is selected.
  void select(const std::string& id) { ChartDrawingEditorProbe::select(*view_, id); }
  QWidget* viewport() const { return view_->scene().plot()->viewport(); }
  std::optional<QPointF> panel_offset() const { return ChartDrawingEditorProbe::panel_offset(*view_); }
  QPointF panel_anchor() const { return ChartDrawingEditorProbe::panel_anchor(*view_); }
  // Throws if no offset was ever stored for the id, which fails the test rather than passing off a
  // zero offset as real.
  QPointF stored_offset(const std::string& id) const {
    return ChartDrawingEditorProbe::panel_offsets_by_shape_id(*view_).at(id);
  }
  void remove_selected() { view_->drawing_editor().delete_selected_shape(); }
  // Null when the drawing has no rendered item. Comparing the pointer before and after an edit
  // shows whether the item was kept or rebuilt.
  QGraphicsItem* item_of(const std::string& id) const {
    const DrawingItemRecord* record = view_->drawing_editor().drawing_item(id);
    return record ? record->item : nullptr;
  }
  int renders() const { return ChartDrawingEditorProbe::render_count(*view_); }
  static Json templates_of(const NativeChartView& v, const char* kind) {
    return ChartDrawingEditorProbe::list_templates(v, kind);
  }

  // Declaration order matters, as members are destroyed in reverse: the view and the template
  // store it owns go first, then the clock the view points to, and the temporary folder holding
  // the store's file last.
  QTemporaryDir dir_;
  ManualClock clock_;
  std::vector<ToolThemeTemplates*> stores_;
  std::unique_ptr<NativeChartView> view_;
  std::unique_ptr<QSignalSpy> spy_;
  int drawn_ = 0;
};

// A drawing at the chart's left edge: its panel opens right of the tool
// column, so the template name is not hidden under it.
TEST_F(QuickStyleTest, ThePanelStartsClearOfTheToolColumn) {
  view().resize(1000, 600);
  view().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view()));
  // toggle() flips the state, so it is called only when the column is hidden; otherwise it would
  // hide the very thing the panel must avoid.
  if (!view().tools().frame()->isVisible()) view().tools().toggle();
  ASSERT_TRUE(view().tools().frame()->isVisible());
  view().scene().plot()->viewBox()->setXRange(0, 40, 0.0);
  // These are the times of the first two bars, 3600 seconds apart, which puts the drawing where
  // the tool column lies.
  const std::string id = draw("trend", {{"t1", 1'700'000'000}, {"t2", 1'700'003'600}});
  select(id);
  QApplication::processEvents();
  ASSERT_TRUE(panel().isVisible());
  const QFrame* tools = view().tools().frame();
  // The panel's geometry is relative to its parent, the viewport, so the column is mapped through
  // global coordinates into the same system before the two are compared.
  const QRect column(viewport()->mapFromGlobal(tools->mapToGlobal(QPoint(0, 0))), tools->size());
  const QRect placed = panel().geometry();
  EXPECT_FALSE(placed.intersects(column)) << placed.x() << " " << column.right();
  // Not intersecting would also hold for a panel above or below the column; this demands the right
  // side. QRect::right() is left + width - 1, so a column at 0 that is 40 wide ends at 39 and a
  // panel at 40 passes.
  EXPECT_GT(placed.left(), column.right());
}

TEST_F(QuickStyleTest, ThePanelIsBuiltHiddenWithItsIconsAndSignals) {
  ASSERT_NE(view().drawing_editor().ensure_drawing_properties_panel(), nullptr);
  EXPECT_FALSE(panel().isVisible());
  EXPECT_EQ(panel().parentWidget(), viewport());
  EXPECT_FALSE(panel().lock_button()->icon().isNull());

  const std::string trend = draw("trend");
  const std::string box = draw("box");
  const int base = emissions();
  // Needed because drawing the box left the box selected.
  select(trend);
  Q_EMIT panel().color_requested("#123456");
  EXPECT_EQ(shape(trend)["style"]["strokeColor"], "#123456");
  Q_EMIT panel().width_requested(3);
  EXPECT_EQ(shape(trend)["style"]["lineWidth"], 3);
  Q_EMIT panel().dash_requested("dash");
  EXPECT_TRUE(shape(trend)["style"]["dash"].is_array());
  Q_EMIT panel().opacity_requested(0.4);
  EXPECT_EQ(shape(trend)["style"]["opacity"], 0.4);
  Q_EMIT panel().lock_requested();
  EXPECT_EQ(shape(trend)["locked"], true);
  select(box);
  Q_EMIT panel().secondary_color_requested("#654321");
  EXPECT_EQ(shape(box)["style"]["fillColor"], "#654321");
  Q_EMIT panel().border_visibility_requested(false);
  EXPECT_EQ(shape(box)["style"]["showBorder"], false);
  Q_EMIT panel().extend_requested("both");
  EXPECT_EQ(shape(box)["style"]["extendSide"], "both");
  // The five trend edits (colour, width, dash, opacity, lock) have each emitted at once. The three
  // box edits are still pending, and the next turn of the event loop merges them into a sixth
  // emission.
  EXPECT_EQ(emissions() - base, 5);
  QCoreApplication::processEvents();  // the box's three edits leave once
  EXPECT_EQ(emissions() - base, 6);
  Q_EMIT panel().delete_requested();
  EXPECT_EQ(view().drawing_editor().shape_by_id(box), nullptr);

  // The drag offset is kept for the selected drawing only.
  select("");
  // With nothing selected there is no drawing to keep the offset for, so the move must leave no
  // trace.
  Q_EMIT panel().position_changed(30, 40);
  EXPECT_FALSE(panel_offset());
  select(trend);
  Q_EMIT panel().position_changed(30, 40);
  // The offset is taken from where the panel was last anchored.
  const QPointF offset = QPointF(30, 40) - panel_anchor();
  EXPECT_EQ(panel_offset(), offset);
  // Stored under the drawing's id as well as being the current offset. With an anchor of (10, 15),
  // a drop at (30, 40) would give (20, 25) in both places.
  EXPECT_EQ(stored_offset(trend), offset);
}

TEST_F(QuickStyleTest, SignalsAKindDoesNotHaveChangeNothing) {
  const std::string rr = draw("rr");
  const std::string trend = draw("trend");
  // Gives the trend a known stroke colour to send again later. It comes before the baselines are
  // taken, so its own emission and undo step are not counted.
  Q_EMIT panel().color_requested("#111111");
  const int base = emissions();
  const std::size_t steps = undo_depth();
  select(rr);
  const Json rr_before = shape(rr);
  Q_EMIT panel().color_requested("#ff0000");
  EXPECT_EQ(shape(rr), rr_before);
  select(trend);
  const Json trend_before = shape(trend);
  Q_EMIT panel().secondary_color_requested("#ff0000");
  Q_EMIT panel().border_visibility_requested(false);
  Q_EMIT panel().extend_requested("left");
  // The value already stored: nothing recorded, nothing emitted.
  Q_EMIT panel().color_requested(to_qstring(trend_before["style"]["strokeColor"].get<std::string>()));
  EXPECT_EQ(shape(trend), trend_before);
  EXPECT_EQ(emissions(), base);
  EXPECT_EQ(undo_depth(), steps);

  Q_EMIT panel().dash_requested("dash");
  // Checked first so that the key's absence after "solid" proves a removal: a solid line is stored
  // as no "dash" key at all, not as a value.
  ASSERT_TRUE(shape(trend)["style"].contains("dash"));
  Q_EMIT panel().dash_requested("solid");
  EXPECT_FALSE(shape(trend)["style"].contains("dash"));
  EXPECT_EQ(last_op(), "style");
}

TEST_F(QuickStyleTest, ABoxEditUpdatesItsItemInPlaceAndEmitsOnce) {
  const std::string box = draw("box");
  QGraphicsItem* item = item_of(box);
  ASSERT_NE(item, nullptr);
  const int rendered = renders();
  const int base = emissions();
  Q_EMIT panel().secondary_color_requested("#ff00ff");
  Q_EMIT panel().color_requested("#00ffff");
  EXPECT_EQ(emissions(), base);  // deferred to the next turn, once
  QCoreApplication::processEvents();
  EXPECT_EQ(emissions(), base + 1);
  EXPECT_EQ(item_of(box), item);
  // The same item pointer and an unchanged render count together show that both colours were
  // applied to the existing item, without a pass over the drawings.
  EXPECT_EQ(renders(), rendered);
  EXPECT_EQ(shape(box)["style"]["fillColor"], "#ff00ff");

  // A trend re-renders and emits at once.
  draw("trend");
  const int before = emissions();
  const int rendered_before = renders();
  Q_EMIT panel().width_requested(5);
  EXPECT_EQ(emissions(), before + 1);
  EXPECT_GT(renders(), rendered_before);
}

TEST_F(QuickStyleTest, ExtendingABoxSavesAndRestoresItsTimes) {
  const std::string box = draw("box");
  Q_EMIT panel().extend_requested("left");
  // The first extension copies the box's own times aside, since t1 and t2 may from then on hold
  // the extended edges.
  EXPECT_EQ(shape(box)["_boxBaseT1"], 1'700'010'000);
  EXPECT_EQ(shape(box)["_boxBaseT2"], 1'700'050'000);
  Json moved = shape(box);
  *view().drawing_editor().shape_by_id(box) = [&] {
    // Written straight into the stored shape, so it adds no undo step and no emission. If the next
    // extension saved the times again, it would take 1'699'000'000 for the box's own start and the
    // original 1'700'010'000 would be lost.
    moved["t1"] = 1'699'000'000;  // the extension's drawn edge
    return moved;
  }();
  Q_EMIT panel().extend_requested("right");
  EXPECT_EQ(shape(box)["_boxBaseT1"], 1'700'010'000);
  Q_EMIT panel().extend_requested("none");
  const Json done = shape(box);
  EXPECT_EQ(done["t1"], 1'700'010'000);
  EXPECT_EQ(done["t2"], 1'700'050'000);
  // The keys stay in the shape and hold null once the times are restored, so code that reads them
  // must test for null and not just for presence.
  ASSERT_TRUE(done.contains("_boxBaseT1"));
  EXPECT_TRUE(done["_boxBaseT1"].is_null());
  EXPECT_TRUE(done["_boxBaseT2"].is_null());
  EXPECT_EQ(done["style"]["extendSide"], "none");
}

TEST_F(QuickStyleTest, DrawingsFollowTheirToolsLastTemplate) {
  const long long t = parse_json_or_throw(
      to_std(store().saveTemplate("box", "dark", "T", R"({"strokeColor":"#0000ff"})")))["id"];
  // Saving a template does not pick it here; the tool's last template is set in a step of its own,
  // and that is what draw() follows.
  ASSERT_EQ(parse_json_or_throw(to_std(store().setLastTemplateId("box", "dark", t)))["ok"], true);
  const std::string first = draw("box");
  EXPECT_EQ(selection(first), t);
  EXPECT_EQ(shape(first)["style"]["strokeColor"], "#0000ff");

  // An edit to a drawing with a template picked is written through to that template, so the next
  // box starts green (#00ff00) instead of the saved blue (#0000ff).
  Q_EMIT panel().color_requested("#00ff00");
  EXPECT_EQ(
      parse_json_or_throw(to_std(store().listTemplates("box", "dark").data))[0]["settings"]["strokeColor"],
      "#00ff00");
  const std::string second = draw("box");
  EXPECT_EQ(shape(second)["style"]["strokeColor"], "#00ff00");

  // Deleting T resets the selection, not the style.
  Q_EMIT panel().template_delete_requested(t);
  EXPECT_EQ(selection(second), 0);
  EXPECT_EQ(shape(second)["style"]["strokeColor"], "#00ff00");
  // The tool forgets the deleted template too, otherwise the next box would be given an id that no
  // longer exists.
  EXPECT_EQ(store().getLastTemplateId("box", "dark"), 0);

  // Reset on a styled drawing restores the default and records it.
  Q_EMIT panel().template_reset_requested();
  EXPECT_EQ(last_op(), "template_reset");
  EXPECT_NE(shape(second)["style"]["strokeColor"], "#00ff00");
  const std::size_t steps = undo_depth();
  Q_EMIT panel().template_reset_requested();  // already the default
  // A reset that changes nothing must not add an undo step, or the user would have to undo twice
  // to see an effect.
  EXPECT_EQ(undo_depth(), steps);
}

TEST_F(QuickStyleTest, ASecondViewSeesTheFirstsTemplates) {
  draw("box");
  // The save request blocks in a modal dialog, so the answer has to be queued beforehand; the
  // timer fires inside the dialog's own event loop and accepts the suggested name.
  QTimer::singleShot(0, [] {
    if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) dialog->accept();
  });
  Q_EMIT panel().template_save_requested();
  std::unique_ptr<NativeChartView> second = make_view();
  const Json listed = templates_of(*second, "box");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "Rectangle Template 1");
}

TEST_F(QuickStyleTest, ARememberedTemplateThatIsGoneIsForgotten) {
  // The store accepts an id without checking that such a template exists; none has been saved
  // here. The stale id is noticed when the next trend is drawn, which then gets 0 and clears the
  // remembered value.
  ASSERT_EQ(parse_json_or_throw(to_std(store().setLastTemplateId("trend", "dark", 77)))["ok"], true);
  const std::string trend = draw("trend");
  EXPECT_EQ(selection(trend), 0);
  EXPECT_EQ(store().getLastTemplateId("trend", "dark"), 0);
}

TEST_F(QuickStyleTest, AnAutomaticSnapshotsEditWritesNothing) {
  // The given style replaces the default one, so the tag and a width of 1 are all the shape is
  // handed. The tag is what sets this drawing apart from an rr drawn by hand.
  const std::string rr = draw("rr", {{"style", {{"tag", "auto_rr_snapshot"}, {"lineWidth", 1}}}});
  const int base = emissions();
  Q_EMIT panel().width_requested(4);
  Q_EMIT panel().opacity_requested(0.3);
  EXPECT_EQ(shape(rr)["style"]["lineWidth"], 1);
  EXPECT_EQ(emissions(), base);
  // An empty object means no settings were remembered for the tool: an ignored edit must not leak
  // into the defaults of later rr drawings.
  EXPECT_EQ(store().getLastSettings("rr", "dark"), "{}");
}

TEST_F(QuickStyleTest, SavingATemplateAsksForItsNameAndChecksTheSelectionAfter) {
  const std::string box = draw("box");
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Save Template");
    EXPECT_EQ(dialog->labelText(), "Template name for Rectangle:");
    EXPECT_EQ(dialog->textValue(), "Rectangle Template 1");
    dialog->accept();
  });
  Q_EMIT panel().template_save_requested();
  const Json listed = parse_json_or_throw(to_std(store().listTemplates("box", "dark").data));
  ASSERT_EQ(listed.size(), 1u);
  // The new template is picked for the drawing and also becomes the tool's last one, so the next
  // box will start from it.
  EXPECT_EQ(selection(box), listed[0]["id"].get<long long>());
  EXPECT_EQ(store().getLastTemplateId("box", "dark"), listed[0]["id"].get<long long>());

  // The drawing was deleted while the prompt was open: nothing is saved.
  QTimer::singleShot(0, [this] {
    // Runs while the save request is still waiting on the prompt. Removal must come before
    // accept(), so that the selection is already gone when the request resumes with the name
    // "Late"; the count stays at 1.
    remove_selected();
    if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
      dialog->setTextValue("Late");
      dialog->accept();
    }
  });
  Q_EMIT panel().template_save_requested();
  EXPECT_EQ(parse_json_or_throw(to_std(store().listTemplates("box", "dark").data)).size(), 1u);
}

TEST_F(QuickStyleTest, ThePropertiesResultIsMergedIntoTheSelectedDrawing) {
  const std::string text = draw("text", {{"text", "Old"}});
  int runs = 0;
  // Stands in for the modal dialog, so the test needs no timer. It receives the kind, the shape as
  // it was before the edit and the theme, and returns a patch holding just the changed keys.
  view().drawing_editor().set_drawing_properties_dialog_runner(
      [&](const std::string& kind, const Json& s, const QString& theme) {
        ++runs;
        EXPECT_EQ(kind, "text");
        EXPECT_EQ(s["text"], "Old");
        EXPECT_EQ(theme, "dark");
        return std::optional<Json>(Json{{"text", "New"}, {"style", {{"textColor", "#abcdef"}}}});
      });
  Q_EMIT panel().properties_requested();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(shape(text)["text"], "New");
  EXPECT_EQ(shape(text)["style"]["textColor"], "#abcdef");
  EXPECT_GT(shape(text)["style"].size(), 1u);  // merged, not replaced
  EXPECT_EQ(last_op(), "properties");

  // The ruler becomes the selected drawing, so the request below concerns it and must return
  // without calling the runner.
  draw("ruler");
  Q_EMIT panel().properties_requested();
  EXPECT_EQ(runs, 1);  // a ruler has no properties of its own
}

}  // namespace vantrel::charting
