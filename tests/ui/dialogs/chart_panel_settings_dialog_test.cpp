// The chart-panel settings dialog through its widgets: colour texts read
// into buttons and opacity and written back, the chart type by first word,
// the pass-through fields, previews, Reset, Cancel and its placement.
#include "ui/dialogs/chart_panel_settings_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <vector>

#include "support/shell_dialog_fakes.h"
#include "ui/chart_panel/chart_panel_settings.h"

namespace vantrel {
namespace chart_panel_settings_dialog_test {

namespace cpd = chart_panel_settings_dialog;

TEST(ChartPanelColorText, ParsesTheFormsTheSettingsHold) {
  struct Case {
    const char* text;
    const char* base;
    double alpha;
  };
  // A channel above 255 is cut to 255 (300 gives FF), but a four-digit one makes the whole text
  // unreadable, which gives opaque black. An alpha above 1 is cut to 1, so 40 means fully opaque
  // and not 40 of 255. An alpha that is no number, such as 1.2.3, falls back to 1 and keeps the
  // base colour. The eight-digit form has its alpha first, as Qt reads it, and that alpha is
  // dropped.
  const Case cases[] = {
      {"rgba(0,0,0,0.06)", "#000000", 0.06},
      {" RGBA( 255 , 255,255 , 40 ) ", "#FFFFFF", 1.0},
      {"rgb(300,0,0)", "#FF0000", 1.0},
      {"rgba(1,2,3)", "#010203", 1.0},
      {"rgb(1,2,3,0.5)", "#010203", 0.5},
      {"rgba(1,2,3,1.2.3)", "#010203", 1.0},
      {"rgba(1,2,3,0.5) x", "#000000", 1.0},
      {"rgba(1000,2,3)", "#000000", 1.0},
      {"#abc", "#AABBCC", 1.0},
      {"#26a69a", "#26A69A", 1.0},
      {"white", "#FFFFFF", 1.0},
      {"#80ff0000", "#FF0000", 1.0},
      {"", "#000000", 1.0},
      {"not a colour", "#000000", 1.0},
  };
  for (const Case& k : cases) {
    const auto [base, alpha] = cpd::parse_color_alpha(QString::fromUtf8(k.text));
    EXPECT_EQ(base, k.base) << k.text;
    EXPECT_DOUBLE_EQ(alpha, k.alpha) << k.text;
  }
  // Writes the reverse form: #102030 becomes 16,32,48. Opacity is limited to 1, and a whole value
  // keeps one decimal, so 1.7 is written as 1.0.
  EXPECT_EQ(cpd::grid_color_text("#000000", 0.06), "rgba(0,0,0,0.06)");
  EXPECT_EQ(cpd::grid_color_text("#FFFFFF", 1.0), "rgba(255,255,255,1.0)");
  EXPECT_EQ(cpd::grid_color_text("#102030", 1.7), "rgba(16,32,48,1.0)");
  EXPECT_EQ(cpd::grid_color_text("#102030", 0.5), "rgba(16,32,48,0.5)");

  // Only the first word counts, in any case, so "LINE chart" selects Line. Blank or unknown words
  // such as Bars fall back to Candlestick.
  const std::pair<const char*, const char*> types[] = {{"hollow", "Hollow Candle"},
                                                       {"candle", "Candlestick"},
                                                       {"Bars", "Candlestick"},
                                                       {"   ", "Candlestick"},
                                                       {"", "Candlestick"},
                                                       {"LINE chart", "Line"},
                                                       {"Hollow Candle", "Hollow Candle"}};
  for (const auto& [stored, selected] : types)
    EXPECT_STREQ(CHART_TYPES[cpd::chart_type_index(QString::fromLatin1(stored))], selected) << stored;
}

class ChartPanelDialogTest : public ::testing::Test {
 protected:
  // Defaults are copied into the arguments here, so a test that wants different defaults must
  // change them before calling this.
  std::unique_ptr<ChartPanelSettingsDialog> open(const Json& current, const QString& theme = "dark") {
    ChartPanelSettingsDialogArgs args;
    args.theme = theme;
    args.current = current;
    args.defaults = defaults;
    // The callback captures the fixture, which outlives the dialogs since these are locals of the
    // test bodies.
    args.preview = [this](const Json& s) { previews.push_back(s); };
    args.prompts = &prompts;
    // Shown, so clicks land on laid-out buttons.
    auto dialog = std::make_unique<ChartPanelSettingsDialog>(args);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }
  Json defaults = chart_panel_settings::normalize_settings(chart_panel_settings::builtin_defaults());
  std::vector<Json> previews;
  test::FakePrompts prompts;
};

// Takes stored settings into the widgets and out again. Constructing the dialog sends one preview,
// equal to what get_settings returns, so the panel matches the widgets before the user touches
// anything.
TEST_F(ChartPanelDialogTest, OpensOnTheSettingsAndHandsThemBackComplete) {
  Json current = defaults;
  current["dark"]["gridColor"] = "rgba(0,0,0,0.06)";
  current["dark"]["chartType"] = "  ";
  current["light"]["gridColor"] = "rgba(255,255,255,40)";
  current["light"]["chartType"] = "hollow";
  current["light"]["upColor"] = "#abc";
  current["dark"]["downColor"] = "white";
  current["shared"]["defaultZoom"] = 120;
  auto dialog = open(current);
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(previews[0], dialog->get_settings());
  EXPECT_EQ(dialog->tabs()->currentIndex(), 1);
  EXPECT_EQ(dialog->tabs()->tabText(0), "Day");

  const auto& night = dialog->night();
  // One stored grid text is split over two widgets, the base colour on the button and the alpha in
  // the box; get_settings joins them again.
  EXPECT_EQ(night.grid->text(), "#000000");
  EXPECT_DOUBLE_EQ(night.grid_opacity->value(), 0.06);
  EXPECT_EQ(night.chart_type->currentText(), "Candlestick");
  EXPECT_EQ(night.up->text(), "#26A69A");
  // Other colours keep their stored form and are only put in upper case: white stays a name and
  // #abc is not widened to six digits. Only the grid colour goes through the base and alpha split.
  EXPECT_EQ(night.down->text(), "WHITE");
  EXPECT_EQ(dialog->day().chart_type->currentText(), "Hollow Candle");
  EXPECT_EQ(dialog->day().up->text(), "#ABC");
  // The stored alpha of 40 was cut to 1 on opening, so it is written back as 1.0 and the original
  // text is not kept.
  EXPECT_DOUBLE_EQ(dialog->day().grid_opacity->value(), 1.0);

  const Json out = dialog->get_settings();
  EXPECT_EQ(out["dark"]["gridColor"], "rgba(0,0,0,0.06)");
  EXPECT_EQ(out["light"]["gridColor"], "rgba(255,255,255,1.0)");
  EXPECT_EQ(out["dark"]["upColor"], "#26A69A");
  EXPECT_EQ(out["dark"]["chartType"], "Candlestick");
  EXPECT_EQ(out["light"]["chartType"], "Hollow Candle");
  EXPECT_EQ(out["dark"]["gridLineWidth"], 1);
  EXPECT_EQ(out["shared"]["defaultZoom"], 120);
  // This value has no widget here and must come back exactly as it was given, or saving the dialog
  // would lose it.
  EXPECT_EQ(out["shared"]["tradePanelTools"], current["shared"]["tradePanelTools"]);
  // The count catches a theme key that is dropped or added, which the single checks above would
  // miss.
  for (const char* theme : {"light", "dark"}) EXPECT_EQ(out[theme].size(), 8u) << theme;

  // Without tradePanelTools the answer has none; without a zoom it is 200.
  Json bare =
      Json{{"light", current["light"]}, {"dark", current["dark"]}, {"shared", {{"toolsOpen", false}}}};
  auto second = open(bare, "light");
  const Json shared = second->get_settings()["shared"];
  EXPECT_FALSE(shared.contains("tradePanelTools"));
  EXPECT_EQ(shared["defaultZoom"], 200);
  EXPECT_FALSE(shared["toolsOpen"].get<bool>());
  EXPECT_TRUE(shared["showGrid"].get<bool>());
  EXPECT_EQ(second->tabs()->currentIndex(), 0);
}

// The light theme and the shared part are missing altogether and the width is a word, yet the
// dialog opens. Missing colours become white, but the grid becomes black because its empty text
// goes through the colour parser, and an unreadable width becomes 1.
TEST_F(ChartPanelDialogTest, MissingValuesOpenWhiteWithABlackGrid) {
  auto dialog = open(Json{{"dark", {{"gridLineWidth", "thick"}}}});
  const auto& night = dialog->night();
  EXPECT_EQ(night.up->text(), "#FFFFFF");
  EXPECT_EQ(night.background->text(), "#FFFFFF");
  EXPECT_EQ(night.grid->text(), "#000000");
  EXPECT_DOUBLE_EQ(night.grid_opacity->value(), 1.0);
  EXPECT_EQ(night.grid_width->value(), 1);
  EXPECT_TRUE(dialog->show_price_time_bar()->isChecked());
  EXPECT_EQ(dialog->get_settings()["dark"]["gridColor"], "rgba(0,0,0,1.0)");
}

TEST_F(ChartPanelDialogTest, EveryChangePreviewsAndColoursComeFromThePicker) {
  auto dialog = open(defaults);
  // Drops the preview sent on opening, so the counts below hold only the changes made here.
  previews.clear();
  const auto& night = dialog->night();
  // Qt widgets signal only when a value really changes, so each of these four values has to differ
  // from the default for the count of 4 to hold.
  night.chart_type->setCurrentIndex(2);
  night.grid_width->setValue(3);
  night.grid_opacity->setValue(0.25);
  dialog->show_grid()->setChecked(false);
  ASSERT_EQ(previews.size(), 4u);
  EXPECT_EQ(previews.back()["dark"]["chartType"], "Line");
  EXPECT_EQ(previews.back()["dark"]["gridLineWidth"], 3);
  EXPECT_EQ(previews.back()["dark"]["gridColor"], "rgba(255,255,255,0.25)");
  EXPECT_FALSE(previews.back()["shared"]["showGrid"].get<bool>());

  prompts.picked = QColor("#12ab34");
  QTest::mouseClick(night.background, Qt::LeftButton);
  ASSERT_EQ(previews.size(), 5u);
  EXPECT_EQ(night.background->text(), "#12AB34");
  EXPECT_EQ(previews.back()["dark"]["backgroundColor"], "#12AB34");
  // The button shows the colour in upper case while its style sheet holds the lower-case form that
  // QColor::name gives.
  EXPECT_TRUE(night.background->styleSheet().contains("#12ab34"));
  // The grid button takes the picked base; its opacity stays in the box.
  prompts.picked = QColor("#ff0000");
  QTest::mouseClick(night.grid, Qt::LeftButton);
  EXPECT_EQ(previews.back()["dark"]["gridColor"], "rgba(255,0,0,0.25)");
  // A cancelled pick changes nothing.
  prompts.picked = QColor();
  QTest::mouseClick(night.up, Qt::LeftButton);
  EXPECT_EQ(previews.size(), 6u);
  EXPECT_EQ(night.up->text(), "#26A69A");
}

TEST_F(ChartPanelDialogTest, ResetTakesTheDefaultsAndCancelTheOpenedValues) {
  Json current = defaults;
  current["dark"]["backgroundColor"] = "#123456";
  current["shared"]["toolsOpen"] = false;
  current["shared"]["defaultZoom"] = 50;
  // Takes keys out of the defaults so that Reset has to find its own values: tools open, a faint
  // white grid for the dark theme and #111827 for the light text.
  defaults["shared"].erase("toolsOpen");
  defaults["dark"].erase("gridColor");
  defaults["light"].erase("priceTimeTextColor");
  auto dialog = open(current);
  previews.clear();
  QTest::mouseClick(dialog->reset_button(), Qt::LeftButton);
  // Reset changes many widgets but sends a single preview, so the panel is not redrawn with
  // half-reset settings.
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_TRUE(dialog->tools_open()->isChecked());
  EXPECT_EQ(dialog->night().background->text(), "#0B0F14");
  EXPECT_EQ(previews[0]["dark"]["gridColor"], "rgba(255,255,255,0.06)");
  EXPECT_EQ(previews[0]["light"]["priceTimeTextColor"], "#111827");
  // Reset keeps the zoom and the tools as opened.
  EXPECT_EQ(previews[0]["shared"]["defaultZoom"], 50);

  // Cancel previews the settings as opened, undoing what Reset showed on the panel, and then
  // rejects. Closing without that preview would leave the panel on the defaults.
  QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[1]["dark"]["backgroundColor"], "#123456");
  EXPECT_FALSE(previews[1]["shared"]["toolsOpen"].get<bool>());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);
  EXPECT_FALSE(dialog->isVisible());

  // Escape rejects without a restore.
  auto other = open(current);
  // Cleared only after opening, so an empty list proves that Escape itself sends no preview.
  previews.clear();
  QTest::keyClick(other.get(), Qt::Key_Escape);
  EXPECT_TRUE(previews.empty());
  EXPECT_FALSE(other->isVisible());
}

TEST_F(ChartPanelDialogTest, ShowingPlacesItLeftOnItsScreenAndPreviewFailuresAreSwallowed) {
  ChartPanelSettingsDialogArgs args;
  args.current = defaults;
  args.defaults = defaults;
  int calls = 0;
  // Counts before throwing, so the test can tell a swallowed failure from a preview that was never
  // called.
  args.preview = [&](const Json&) {
    ++calls;
    throw std::runtime_error("panel broke");
  };
  ChartPanelSettingsDialog dialog(args);
  dialog.night().grid_width->setValue(2);
  // One call comes from the constructor and one from the width change from 1 to 2; the throw from
  // the first did not stop the second.
  EXPECT_EQ(calls, 2);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Measured once the window is exposed, because the frame's size is not known before that.
  const QRect area = dialog.screen()->availableGeometry();
  EXPECT_EQ(dialog.frameGeometry().left(), area.left() + 40);
  // Centred vertically, but at least 20 below the top of the area. In an area 1080 high a 700 high
  // frame starts at 190; one of 1060 would start at 10 and is moved to 20.
  const int centred = area.top() + (area.height() - dialog.frameGeometry().height()) / 2;
  EXPECT_EQ(dialog.frameGeometry().top(), std::max(centred, area.top() + 20));
  EXPECT_TRUE(dialog.save_button()->isDefault());
  EXPECT_TRUE(dialog.styleSheet().contains("#0a0d12"));
}

}  // namespace chart_panel_settings_dialog_test
}  // namespace vantrel
