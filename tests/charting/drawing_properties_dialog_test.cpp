/*
 * Builds the properties dialog from a drawing's JSON, without running it modally, and checks what
 * result_payload hands back. Widgets are reached by key through control, so a test can edit one
 * and ask for the payload again. The payload follows the widgets' present state and carries style
 * keys without a widget through. The last test saves pictures of two drawing kinds in both themes.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>

#include "charting/native/drawing_properties_dialog.h"
#include "charting/native/drawing_properties_inputs.h"
#include "charting/native/fib_levels_editor.h"
#include "core/json.h"
#include "ui/widgets/color_swatch_button.h"

namespace vantrel::charting {
namespace drawing_properties_dialog_test {

Json j(const char* text) {
  return parse_json_or_throw(text);
}

template <class W>
W* control(DrawingPropertiesDialog& d, const char* key) {
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void. A
  // widget of the wrong type gives null here as well, not just an unknown key.
  auto* w = qobject_cast<W*>(d.control(key));
  EXPECT_NE(w, nullptr) << key;
  return w;
}

TEST(DrawingPropertiesDialog, ATrendWithoutTextWritesTheLabelDefaults) {
  DrawingPropertiesDialog dialog(
      "Trend", j(R"({"id":"t","type":"trend","style":{"opacity":0.5,"extendSide":"x"}})"), "dark");
  EXPECT_EQ(dialog.windowTitle(), "Trend Line Properties");
  EXPECT_EQ(control<QPlainTextEdit>(dialog, "text")->toPlainText(), "");
  EXPECT_EQ(dialog.control("textPlacement"), nullptr);
  EXPECT_EQ(dialog.width(), 520);
  EXPECT_GE(dialog.height(), 430);
  // The drawing stored no label settings, so the text, alignment, colour and size below come from
  // the dialog's defaults for a trend.
  const Json style = dialog.result_payload()["style"];
  EXPECT_EQ(style["text"], "");
  EXPECT_EQ(style["textAlign"], "right");
  EXPECT_EQ(style["textVAlign"], "middle");
  EXPECT_EQ(style["textColor"], "#d9dde3");
  EXPECT_EQ(style["fontSize"], 12);
  EXPECT_EQ(style["opacity"], 0.5);  // keys the dialog does not show come back
  EXPECT_EQ(style["extendSide"], "x");
  EXPECT_FALSE(dialog.result_payload().contains("text"));
  EXPECT_EQ(DrawingPropertiesDialog("box", j(R"({"type":"box"})"), "dark").windowTitle(),
            "Rectangle Properties");
  EXPECT_NE(DrawingPropertiesDialog("box", j(R"({"type":"box"})"), "dark").control("textPlacement"), nullptr);
}

TEST(DrawingPropertiesDialog, TextDrawingsAndFontFamilies) {
  DrawingPropertiesDialog dialog("text", j(R"({"type":"text","text":"Hello","style":{}})"), "light");
  EXPECT_EQ(dialog.theme(), "light");
  // A cleared text box does not give an empty drawing: the payload falls back to the word Text.
  control<QPlainTextEdit>(dialog, "text")->setPlainText("");
  Json payload = dialog.result_payload();
  EXPECT_EQ(payload["text"], "Text");
  EXPECT_EQ(payload["style"]["textAlign"], "left");
  EXPECT_EQ(payload["style"]["textVAlign"], "top");
  EXPECT_EQ(payload["style"]["textDirection"], "auto");
  // No stored family: the first listed one is stored.
  auto* families = control<QComboBox>(dialog, "fontFamily");
  ASSERT_GT(families->count(), 0);
  EXPECT_EQ(payload["style"]["fontFamily"], to_std(families->itemData(0).toString()));

  // A stored family the picker lacks survives an OK that left it alone.
  DrawingPropertiesDialog unlisted(
      "text", j(R"({"type":"text","text":"Hi","style":{"fontFamily":"No Such Font 9"}})"), "dark");
  EXPECT_EQ(unlisted.result_payload()["style"]["fontFamily"], "No Such Font 9");
  auto* picker = control<QComboBox>(unlisted, "fontFamily");
  // A machine may offer a single family, so the change of choice is tried when there is a second
  // one. Picking it ends the hold of the unlisted name.
  if (picker->count() > 1) {
    picker->setCurrentIndex(1);
    EXPECT_EQ(unlisted.result_payload()["style"]["fontFamily"], to_std(picker->itemData(1).toString()));
  }
}

TEST(DrawingPropertiesDialog, FibonacciLevelsAndReset) {
  // Width 12 is beyond the spin box and shows as 8. The stored pattern 7, 3 is not the preset's
  // own but still shows as Dash.
  DrawingPropertiesDialog dialog("fib", j(R"({"type":"fib","style":{"lineWidth":12,"dash":[7,3]}})"), "dark");
  auto* levels = control<FibLevelsEditor>(dialog, "fibLevels");
  const Json opened = levels->levels();
  ASSERT_EQ(opened.size(), 6u);
  for (const Json& level : opened) EXPECT_EQ(level["color"], "#d4af37");
  EXPECT_EQ(control<QSpinBox>(dialog, "lineWidth")->value(), 8);
  EXPECT_EQ(control<QComboBox>(dialog, "dash")->currentText(), "Dash");
  ASSERT_NE(dialog.fib_reset_button(), nullptr);

  // The stroke must change before the click, since the reset builds the default levels in the
  // colour the swatch holds at that moment.
  control<ColorSwatchButton>(dialog, "stroke")->setColor("#112233");
  dialog.fib_reset_button()->click();
  const Json reset = levels->levels();
  ASSERT_EQ(reset.size(), 6u);
  for (const Json& level : reset) EXPECT_EQ(level["color"], "#112233");
  const Json style = dialog.result_payload()["style"];
  // The preset's pattern replaces the stored 7, 3. Comparing text also pins the numbers' decimal
  // form.
  EXPECT_EQ(dump_compact(style["dash"]), "[4.0,4.0]");
  EXPECT_EQ(style["strokeColor"], "#112233");
  EXPECT_EQ(style["fibLevels"].size(), 6u);
  EXPECT_EQ(style["fibGuideVisible"], true);

  // The text "x" is no level and is dropped, leaving two of three. The number given under level
  // comes back under value.
  DrawingPropertiesDialog listed(
      "fib", j(R"({"type":"fib","style":{"fibLevels":[0.5,{"level":2,"visible":false},"x"]}})"), "dark");
  const Json kept = control<FibLevelsEditor>(listed, "fibLevels")->levels();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1]["value"], 2.0);
  EXPECT_EQ(kept[1]["visible"], false);
}

TEST(DrawingPropertiesDialog, RiskRewardRewritesItsTakeProfits) {
  DrawingPropertiesDialog dialog(
      "rr",
      j(R"({"type":"rr","style":{"rrTpLevels":[{"value":1},{"value":2,"visible":false},3,4,5],"tpColor":"#010101"}})"),
      "dark");
  EXPECT_EQ(dialog.windowTitle(), "Risk / Reward Properties");
  EXPECT_EQ(control<QSpinBox>(dialog, "tpLevels")->value(), 5);
  const Json style = dialog.result_payload()["style"];
  ASSERT_EQ(style["rrTpLevels"].size(), 5u);
  // The five targets come back as 1 to 5 and visible, so the stored visible=false of the second
  // one is not kept.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(style["rrTpLevels"][i]["value"], i + 1.0);
    EXPECT_EQ(style["rrTpLevels"][i]["visible"], true);
  }
  EXPECT_EQ(style["tpLevels"], 5);
  // No buyColor was stored, so tpColor supplies it; the payload then writes both keys alike, as it
  // does for the other two pairs.
  EXPECT_EQ(style["buyColor"], "#010101");
  EXPECT_EQ(style["tpColor"], style["buyColor"]);
  EXPECT_EQ(style["slColor"], style["sellColor"]);
  EXPECT_EQ(style["entryColor"], style["labelColor"]);
  EXPECT_EQ(DrawingPropertiesDialog("rr", j(R"({"type":"rr","style":{"tpLevels":25}})"), "dark")
                .result_payload()["style"]["tpLevels"],
            10);
}

TEST(DrawingPropertiesDialog, Screenshots) {
  const QString dir = QString(VANTREL_BINARY_DIR) + "/screenshots";
  // QImage::save does not create folders, so the path must exist before the loop.
  QDir().mkpath(dir);
  for (const char* kind : {"fib", "rr"}) {
    for (const char* theme : {"dark", "light"}) {
      DrawingPropertiesDialog dialog(kind, Json{{"type", kind}, {"style", Json::object()}}, theme);
      // Showing the dialog and running the event loop lets layout and painting settle before the
      // grab.
      dialog.show();
      QCoreApplication::processEvents();
      const QImage image = dialog.grab().toImage();
      EXPECT_FALSE(image.isNull());
      EXPECT_TRUE(image.save(QString("%1/drawing_properties_dialog_%2_%3.png").arg(dir, kind, theme)));
    }
  }
}

}  // namespace drawing_properties_dialog_test
}  // namespace vantrel::charting
