// The colours of both themes against what they are painted on: texts at
// least 4.5:1, the edges of indicators and fields at least 3:1. Translucent
// colours count as blended over what lies beneath, as Qt paints them. The
// rules are read from the rendered stylesheet, so a rule that stops naming
// a colour fails here as well as a token that fades.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <optional>
#include <string>

#include "support/contrast.h"
#include "theming/palette.h"
#include "theming/stylesheet.h"
#include "theming/tokens.h"

namespace vantrel::theming {
namespace contrast_test {

using test::contrast_ratio;

// A token's colour as painted over `under` (a token too, or nothing when opaque).
QColor painted(const ThemeTokens& tokens, const std::string& token, const char* under) {
  const QColor colour = parse_token_color(tokens.value(token));
  if (!under) return colour;
  return blend_over(painted(tokens, under, nullptr), colour);
}

TEST(ThemeContrast, TextsStandOutFromEveryBackgroundTheyArePaintedOn) {
  struct Pair {
    const char* text;
    const char* background;
    const char* under;  // what a translucent background is painted over
  };
  const Pair pairs[] = {
      {"fg", "bg_window", nullptr},
      {"fg", "bg_panel", nullptr},
      {"fg", "bg_popup", nullptr},
      {"fg", "input_bg", nullptr},
      {"fg", "menu_bg", nullptr},
      {"fg", "menubar_bg", nullptr},
      {"fg", "status_bg", nullptr},
      {"fg", "dialog_bg", nullptr},
      {"fg", "tab_bg", nullptr},
      {"fg_muted", "bg_window", nullptr},
      {"fg_muted", "bg_panel", nullptr},
      {"btn_fg", "btn_bg", "bg_window"},
      {"btn_fg", "btn_bg", "bg_panel"},
      {"btn_fg", "btn_bg_hover", "bg_window"},
      {"btn_fg", "btn_bg_pressed", "bg_window"},
      {"tool_fg", "tool_bg", "bg_window"},
      {"loading_fg", "loading_bg", "bg_window"},
      {"fg", "popup_sel_bg", "popup_bg"},
      {"selection_fg", "focus", nullptr},
  };
  for (const char* mode : {"dark", "light"}) {
    const ThemeTokens tokens = tokens_for(mode);
    for (const Pair& p : pairs) {
      const QColor background = painted(tokens, p.background, p.under);
      const QColor text = blend_over(background, parse_token_color(tokens.value(p.text)));
      EXPECT_GE(contrast_ratio(text, background), 4.5) << mode << ": " << p.text << " on " << p.background;
    }
  }
}

// The declarations of the last rule whose selector list holds `selector`
// exactly, later rules winning as they do in Qt.
std::optional<QString> declared(const QString& sheet, const QString& selector, const QString& property) {
  std::optional<QString> value;
  static const QRegularExpression rule(QStringLiteral(R"(([^{}]+)\{([^{}]*)\})"));
  const QString plain = QString(sheet).remove(
      QRegularExpression(QStringLiteral(R"(/\*.*?\*/)"), QRegularExpression::DotMatchesEverythingOption));
  for (auto it = rule.globalMatch(plain); it.hasNext();) {
    const auto m = it.next();
    bool names = false;
    for (const QString& s : m.captured(1).split(QLatin1Char(',')))
      names = names || s.simplified() == selector;
    if (!names) continue;
    for (const QString& d : m.captured(2).split(QLatin1Char(';'))) {
      const int colon = d.indexOf(QLatin1Char(':'));
      if (colon > 0 && d.left(colon).trimmed() == property) value = d.mid(colon + 1).trimmed();
    }
  }
  return value;
}

// The colour of a declaration such as "1px solid rgba(0,0,0,46)".
QColor colour_in(const QString& value) {
  static const QRegularExpression colour(QStringLiteral(R"((#[0-9a-fA-F]{3,8}|rgba\([^)]*\)))"));
  const auto m = colour.match(value);
  return m.hasMatch() ? parse_token_color(m.captured(1).toStdString()) : QColor(0, 0, 0, 0);
}

TEST(ThemeContrast, IndicatorsFieldEdgesAndSelectedRowsReadInBothThemes) {
  for (const char* mode : {"dark", "light"}) {
    const ThemeTokens tokens = tokens_for(mode);
    const QString sheet = render_stylesheet(mode, false);
    const QColor window = painted(tokens, "bg_window", nullptr);
    const QColor panel = painted(tokens, "bg_panel", nullptr);
    const auto rule_colour = [&](const char* selector, const char* property) -> std::optional<QColor> {
      const std::optional<QString> value =
          declared(sheet, QString::fromLatin1(selector), QString::fromLatin1(property));
      if (!value) return std::nullopt;
      return colour_in(*value);
    };

    // An unticked check box and an unchosen radio: the box's edge, on its own fill, against the window.
    for (const char* selector : {"QCheckBox::indicator", "QRadioButton::indicator", "QTableView::indicator",
                                 "QListView::indicator"}) {
      const std::optional<QColor> edge = rule_colour(selector, "border");
      const std::optional<QColor> fill = rule_colour(selector, "background");
      ASSERT_TRUE(edge && fill) << mode << ": no box for " << selector;
      const QColor filled = blend_over(window, *fill);
      EXPECT_GE(contrast_ratio(blend_over(filled, *edge), window), 3.0) << mode << ": " << selector;
    }
    // A ticked one: its fill against the window.
    const std::optional<QColor> ticked = rule_colour("QCheckBox::indicator:checked", "background");
    ASSERT_TRUE(ticked) << mode;
    EXPECT_GE(contrast_ratio(blend_over(window, *ticked), window), 3.0) << mode;

    // A text field's edge, drawn on its fill, against the window and the panels it sits on.
    for (const char* selector : {"QLineEdit", "QComboBox", "QSpinBox", "QDateEdit"}) {
      const std::optional<QColor> edge = rule_colour(selector, "border");
      const std::optional<QColor> fill = rule_colour(selector, "background-color");
      ASSERT_TRUE(edge && fill) << mode << ": " << selector;
      for (const QColor& around : {window, panel}) {
        const QColor painted_edge = blend_over(blend_over(around, *fill), *edge);
        EXPECT_GE(contrast_ratio(painted_edge, around), 3.0)
            << mode << ": " << selector << " on " << around.name().toStdString();
      }
    }

    // The edges that alone show a state: a focused field, the entry under the
    // pointer in a menu, a selected list entry, the chosen tab, a checked toggle.
    struct Edge {
      const char* selector;
      const char* ground;  // the token just outside the edge
    };
    for (const Edge& e :
         {Edge{"QLineEdit:focus", "input_bg"}, Edge{"QComboBox:focus", "input_bg"},
          Edge{"QMenu::item:selected", "menu_bg"}, Edge{"QMenuBar::item:selected", "menubar_bg"},
          Edge{"QAbstractItemView::item:selected", "bg_popup"}, Edge{"QTabBar::tab:selected", "bg_window"}}) {
      const std::optional<QColor> edge = rule_colour(e.selector, "border");
      ASSERT_TRUE(edge) << mode << ": " << e.selector;
      const QColor ground = painted(tokens, e.ground, nullptr);
      EXPECT_GE(contrast_ratio(blend_over(ground, *edge), ground), 3.0) << mode << ": " << e.selector;
    }
    const std::optional<QColor> toggled =
        rule_colour("QToolButton[role=\"textToggle\"]:checked", "border-color");
    ASSERT_TRUE(toggled) << mode;
    EXPECT_GE(contrast_ratio(blend_over(window, *toggled), window), 3.0) << mode << ": a checked text toggle";

    // A selected table row's text on the selection over the window.
    const std::optional<QColor> text = rule_colour("QTableView::item:selected", "color");
    const std::optional<QColor> selected = rule_colour("QTableView::item:selected", "background-color");
    ASSERT_TRUE(text && selected) << mode;
    const QColor row = blend_over(window, *selected);
    EXPECT_GE(contrast_ratio(blend_over(row, *text), row), 4.5) << mode << ": a selected row";
  }
}

}  // namespace contrast_test
}  // namespace vantrel::theming
