/*
 * Builds the chart header, keeps its two editable combos filled and sized, and turns clicks into
 * signals for the owner to act on. Changes made from code run with the combo's or Sync button's
 * signals blocked, so selection_changed and sync_tools_toggled are not sent for them. Symbols are
 * matched without regard to case, in the list as well as in the tooltip map. apply_scale stores
 * the side padding that the symbol combo's best-fit width depends on, and that width is worked out
 * again after a refill, a new selection or a new scale. Icons are not set at construction:
 * apply_theme picks them by each button's iconName property.
 */
#include "ui/chart_panel/chart_panel_header_bar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

#include "core/runtime_assets.h"
#include "theming/widget_style.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/chart_panel/chart_panel_palette.h"
#include "ui/chart_panel/chart_panel_scale.h"

namespace vantrel {
namespace chart_panel_header_bar_cpp {

// An editable combo can show a symbol or timeframe its list lacks. NoInsert keeps typed text from
// being added to the list as a new entry.
BetterComboBox* make_combo(QWidget* parent) {
  auto* combo = new BetterComboBox(parent);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  if (QLineEdit* edit = combo->lineEdit()) edit->setAlignment(Qt::AlignCenter);
  return combo;
}

// Returns the first entry equal to the text apart from case, or -1, which setCurrentIndex would
// take as no selection.
int find_ci(const QComboBox* combo, const QString& text) {
  for (int i = 0; i < combo->count(); ++i) {
    if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

void select_or_show(QComboBox* combo, const QString& text) {
  const int index = find_ci(combo, text);
  if (index >= 0) {
    combo->setCurrentIndex(index);
  } else {
    // Only the edit field changes here and the current index stays as it was, so read the combo
    // through currentText, not through its index.
    combo->setEditText(text);
  }
}

}  // namespace chart_panel_header_bar_cpp

// The label is the trimmed text cut to two characters: " Day " gives "Da", and blank text gives
// "?".
QToolButton* make_chart_panel_text_toggle(QWidget* parent, const QString& text, const QString& tooltip) {
  auto* button = new QToolButton(parent);
  const QString t = text.trimmed();
  button->setText(t.isEmpty() ? QStringLiteral("?") : t.left(2));
  button->setToolTip(tooltip);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedSize(28, 28);
  button->setIconSize(QSize(16, 16));
  // Without a focus policy a click on the toggle leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// Safe to call repeatedly: a control with the tip "Alerts" that is disabled twice with different
// reasons still gets "Alerts" back, because the stored tip is not overwritten.
void set_chart_panel_control_available(QAbstractButton* button, bool available, const QString& tip) {
  if (!button) return;
  // The control's own tip, kept the first time it is replaced.
  if (!button->property("ownToolTip").isValid()) button->setProperty("ownToolTip", button->toolTip());
  button->setEnabled(available);
  button->setToolTip(available ? button->property("ownToolTip").toString() : tip);
}

ChartPanelHeaderBar::ChartPanelHeaderBar(QWidget* parent) : QWidget(parent) {
  using namespace chart_panel_header_bar_cpp;
  // apply_theme's style sheet selects the header by this object name, so the two must change
  // together. A QWidget subclass needs WA_StyledBackground to paint a style sheet background.
  setObjectName(QStringLiteral("chartHeader"));
  setAttribute(Qt::WA_StyledBackground, true);

  tools_toggle_ = make_top_button(QStringLiteral("toggle"), QStringLiteral("Toggle Tools"));
  symbol_combo_ = make_combo(this);
  symbol_combo_->setMinimumWidth(78);
  symbol_combo_->setMaximumWidth(160);
  tf_combo_ = make_combo(this);
  // Filling an empty combo selects its first entry, so the header starts on M1, the same value
  // timeframe() falls back to.
  for (const char* tf : TF_OPTIONS) tf_combo_->addItem(QString::fromLatin1(tf));
  tf_combo_->setMinimumWidth(108);
  tf_combo_->setMaximumWidth(134);
  reset_view_btn_ = make_top_button(QStringLiteral("view"), QStringLiteral("Reset View"));
  clear_all_btn_ = make_top_button(QStringLiteral("clear"), QStringLiteral("Clear All"));
  load_data_btn_ = make_top_button(QStringLiteral("reload"), QStringLiteral("Reload Data"));
  sync_btn_ = make_top_button(QStringLiteral("sync"), QStringLiteral("Sync Tools"));
  sync_btn_->setCheckable(true);
  // Matches the initial value of sync_tools_enabled_. It is set before the toggled connection
  // below, so construction sends no sync_tools_toggled.
  sync_btn_->setChecked(true);
  alerts_btn_ = make_top_button(QStringLiteral("alert"), QStringLiteral("Alerts"));
  props_btn_ = make_top_button(QStringLiteral("properties"), QStringLiteral("Properties"));

  // Held for the main window's toggle restore; never shown.
  session_btn_ = make_chart_panel_text_toggle(this, QStringLiteral("S"), QStringLiteral("Sessions"));
  day_sep_btn_ = make_chart_panel_text_toggle(this, QStringLiteral("D"), QStringLiteral("Day Separators"));
  week_sep_btn_ = make_chart_panel_text_toggle(this, QStringLiteral("W"), QStringLiteral("Week Separators"));
  month_sep_btn_ =
      make_chart_panel_text_toggle(this, QStringLiteral("M"), QStringLiteral("Month Separators"));
  // These four are children of the header but are not added to its layout, so they take no room.
  // Their toggled signals still work while they are hidden.
  for (QToolButton* hidden : {session_btn_, day_sep_btn_, week_sep_btn_, month_sep_btn_}) hidden->hide();

  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(2);
  layout_->addWidget(tools_toggle_);
  layout_->addWidget(symbol_combo_);
  layout_->addWidget(tf_combo_);
  for (QToolButton* b :
       {reset_view_btn_, clear_all_btn_, load_data_btn_, sync_btn_, alerts_btn_, props_btn_}) {
    layout_->addWidget(b);
  }
  layout_->addStretch(1);

  connect(tools_toggle_, &QToolButton::clicked, this, &ChartPanelHeaderBar::tools_toggle_clicked);
  connect(reset_view_btn_, &QToolButton::clicked, this, &ChartPanelHeaderBar::reset_view_clicked);
  connect(clear_all_btn_, &QToolButton::clicked, this, &ChartPanelHeaderBar::clear_all_clicked);
  connect(load_data_btn_, &QToolButton::clicked, this, &ChartPanelHeaderBar::reload_clicked);
  connect(alerts_btn_, &QToolButton::clicked, this, &ChartPanelHeaderBar::alerts_clicked);
  connect(props_btn_, &QToolButton::clicked, this, &ChartPanelHeaderBar::properties_clicked);
  // The flag is stored before the signal goes out, so a listener that asks sync_tools_enabled()
  // gets the new value.
  connect(sync_btn_, &QToolButton::toggled, this, [this](bool checked) {
    sync_tools_enabled_ = checked;
    Q_EMIT sync_tools_toggled(checked);
  });
  // The signals of the combos' own fill above are over; set_symbols and
  // set_selection block theirs.
  connect(symbol_combo_, &QComboBox::currentIndexChanged, this, &ChartPanelHeaderBar::selection_changed);
  connect(tf_combo_, &QComboBox::currentIndexChanged, this, &ChartPanelHeaderBar::selection_changed);
}

QToolButton* ChartPanelHeaderBar::make_top_button(const QString& icon_name, const QString& tooltip) {
  auto* button = new QToolButton(this);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedSize(28, 28);
  button->setIconSize(QSize(16, 16));
  button->setToolTip(tooltip);
  // Kept as a property because the icon file depends on the theme; apply_theme builds the file
  // name from it, and the button has no icon until then.
  button->setProperty("iconName", icon_name);
  return button;
}

QString ChartPanelHeaderBar::symbol() const {
  return symbol_combo_->currentText().trimmed();
}

QString ChartPanelHeaderBar::timeframe() const {
  const QString tf = tf_combo_->currentText().trimmed().toUpper();
  return tf.isEmpty() ? QStringLiteral("M1") : tf;
}

// Blank entries are dropped and the first spelling of a symbol wins. With " eurusd", "EURUSD" and
// "GBPUSD" given while "XAUUSD" is shown, the list becomes eurusd, GBPUSD, XAUUSD.
void ChartPanelHeaderBar::set_symbols(const QStringList& symbols) {
  const QString current = symbol_combo_->currentText().trimmed();
  QStringList entries;
  QStringList folded;
  for (const QString& raw : symbols) {
    const QString s = raw.trimmed();
    if (s.isEmpty() || folded.contains(s.toCaseFolded())) continue;
    entries << s;
    folded << s.toCaseFolded();
  }
  // A current symbol the new list lacks is added at the end, so a refill doesn't switch the chart
  // to another symbol.
  if (!current.isEmpty() && !folded.contains(current.toCaseFolded())) entries << current;
  {
    // clear and addItems both move the current index, which would be announced as the user's
    // choice. The inner scope lifts the block as soon as the selection is restored.
    const QSignalBlocker blocker(symbol_combo_);
    symbol_combo_->clear();
    symbol_combo_->addItems(entries);
    // The restored symbol takes the list's spelling. If nothing was shown before, the combo stays
    // on whatever the fill selected.
    if (!current.isEmpty())
      symbol_combo_->setCurrentIndex(chart_panel_header_bar_cpp::find_ci(symbol_combo_, current));
  }
  // The refill removed the old items along with their tooltip data, so the tips are written again
  // from the stored map.
  apply_symbol_tooltips();
  apply_symbol_best_width();
}

// A blank symbol or timeframe leaves its combo untouched, so one of the two can be set alone. The
// timeframe is upper-cased first, so a code missing from the list is also shown in capitals.
void ChartPanelHeaderBar::set_selection(const QString& symbol, const QString& timeframe) {
  {
    const QSignalBlocker symbols(symbol_combo_);
    const QSignalBlocker timeframes(tf_combo_);
    if (!symbol.trimmed().isEmpty())
      chart_panel_header_bar_cpp::select_or_show(symbol_combo_, symbol.trimmed());
    if (!timeframe.trimmed().isEmpty()) {
      chart_panel_header_bar_cpp::select_or_show(tf_combo_, timeframe.trimmed().toUpper());
    }
  }
  apply_symbol_best_width();
}

void ChartPanelHeaderBar::show_timeframe_quietly(const QString& code) {
  const QSignalBlocker blocker(tf_combo_);
  chart_panel_header_bar_cpp::select_or_show(tf_combo_, code);
}

// Replaces the whole map. Keys are trimmed and case-folded the same way tip_for folds its lookups;
// without that a tip stored for "eurusd" would not be found for "EURUSD". Blank keys are skipped.
void ChartPanelHeaderBar::set_symbol_tooltips(const std::map<QString, QString>& tooltips) {
  symbol_tooltips_.clear();
  for (const auto& [key, text] : tooltips) {
    if (!key.trimmed().isEmpty()) symbol_tooltips_[key.trimmed().toCaseFolded()] = text.trimmed();
  }
  apply_symbol_tooltips();
}

void ChartPanelHeaderBar::apply_symbol_tooltips() {
  // A symbol with no tip, or with an empty one, gets its own name as the tip.
  const auto tip_for = [this](const QString& s) {
    const auto it = symbol_tooltips_.find(s.trimmed().toCaseFolded());
    return it != symbol_tooltips_.end() && !it->second.isEmpty() ? it->second : s;
  };
  for (int i = 0; i < symbol_combo_->count(); ++i) {
    symbol_combo_->setItemData(i, tip_for(symbol_combo_->itemText(i)), Qt::ToolTipRole);
  }
  // The closed combo and its edit field need the tip as well as the items. It comes from the
  // current text, which may not be in the list.
  const QString tip = tip_for(symbol_combo_->currentText());
  symbol_combo_->setToolTip(tip);
  if (QLineEdit* edit = symbol_combo_->lineEdit()) edit->setToolTip(tip);
}

// Measures the text with the most characters, not the widest in pixels; on a tie the earlier one
// stays. The current text counts too, as it may be missing from the list, and a sample symbol
// stands in when all are blank.
void ChartPanelHeaderBar::apply_symbol_best_width() {
  QString sample;
  const auto consider = [&sample](const QString& text) {
    if (!text.trimmed().isEmpty() && text.size() > sample.size()) sample = text;
  };
  for (int i = 0; i < symbol_combo_->count(); ++i) consider(symbol_combo_->itemText(i));
  consider(symbol_combo_->currentText());
  if (sample.isEmpty()) sample = QStringLiteral("BTCUSD");
  const int measured = QFontMetrics(symbol_combo_->font()).horizontalAdvance(sample);
  // The slack grows with the scaled side padding, or a scaled header cuts
  // the symbol short.
  const int padding = std::max(0, combo_side_padding_ - 6);
  // A text 50 pixels wide gives 50 + 44 = 94 at a side padding of 6 or less, and 106 at a padding
  // of 12. The result stays between 78 and 260.
  const int width = std::clamp(measured + 44 + 2 * padding, 78, 260);
  // Equal minimum and maximum fix the width, so the header's layout can neither stretch nor
  // squeeze the combo.
  symbol_combo_->setMinimumWidth(width);
  symbol_combo_->setMaximumWidth(width);
}

void ChartPanelHeaderBar::set_sync_tools_enabled(bool enabled) {
  // The blocked setChecked below doesn't reach the toggled handler that normally stores the flag,
  // so it is stored here.
  sync_tools_enabled_ = enabled;
  const QSignalBlocker blocker(sync_btn_);
  sync_btn_->setChecked(enabled);
}

void ChartPanelHeaderBar::set_reload_in_progress(bool in_progress) {
  load_data_btn_->setEnabled(!in_progress);
  load_data_btn_->setToolTip(in_progress ? QStringLiteral("Reload is in progress")
                                         : QStringLiteral("Reload Data"));
}

QPoint ChartPanelHeaderBar::tools_toggle_position(QWidget* ancestor) const {
  // mapTo needs a non-null widget that is a parent of the button, so pass the header itself or a
  // widget that contains it.
  return tools_toggle_->mapTo(ancestor, QPoint(0, 0));
}

void ChartPanelHeaderBar::apply_scale(const ChartPanelScale& scale) {
  const char* key = "chartHeaderScale";
  // Must be set before apply_symbol_best_width at the end, which reads it.
  combo_side_padding_ = scale.px(key, 6, 4, 12);
  const int height = scale.px(key, 28, 22, 42);
  setFixedHeight(height);
  layout_->setSpacing(scale.px(key, 2, 1, 6));
  const int side = scale.px(key, 28, 22, 42);
  const int icon = scale.px(key, 16, 12, 28);
  for (QToolButton* b :
       {tools_toggle_, reset_view_btn_, clear_all_btn_, load_data_btn_, sync_btn_, alerts_btn_, props_btn_,
        session_btn_, day_sep_btn_, week_sep_btn_, month_sep_btn_}) {
    b->setFixedSize(side, side);
    b->setIconSize(QSize(icon, icon));
    scale.apply_font(b, key, 9.0, 7.0, 15.0);
  }
  // Derives the limits from the base: 108 with a floor of 48 and a factor of 1.8 gives a low limit
  // of 81, three quarters of the base, and a high limit of 194.
  const auto bound = [&scale, key](double base, double low_floor, double high_factor) {
    return scale.px(key, base, static_cast<int>(std::max(low_floor, base * 0.75)),
                    static_cast<int>(base * high_factor));
  };
  symbol_combo_->setMinimumWidth(bound(78, 48, 1.8));
  symbol_combo_->setMaximumWidth(bound(160, 60, 1.9));
  tf_combo_->setMinimumWidth(bound(108, 48, 1.8));
  tf_combo_->setMaximumWidth(bound(134, 60, 1.9));
  for (BetterComboBox* combo : {symbol_combo_, tf_combo_}) {
    combo->setFixedHeight(height);
    scale.apply_font(combo, key, 8.0, 6.5, 13.0);
    if (QLineEdit* edit = combo->lineEdit()) {
      scale.apply_font(edit, key, 8.0, 6.5, 13.0);
      edit->setAlignment(Qt::AlignCenter);
      edit->setTextMargins(2, 0, 2, 0);
      edit->setMinimumHeight(std::max(1, height - 2));
      // Puts the cursor at the start so that a text too long for the field shows its beginning.
      edit->setCursorPosition(0);
    }
  }
  // Runs last because it measures with the combo's font, which was only just scaled, and then
  // replaces the symbol combo's width limits set above.
  apply_symbol_best_width();
}

void ChartPanelHeaderBar::apply_theme(bool light) {
  const ChartPanelColors& c = chart_panel_colors(light);
  const QString toggle_sheet = chart_panel_toggle_sheet(light);
  for (QToolButton* b : {session_btn_, day_sep_btn_, week_sep_btn_, month_sep_btn_}) {
    theming::set_style_sheet(b, toggle_sheet);
  }
  const QString button_sheet =
      light ? QStringLiteral(
                  "QToolButton { background: rgba(0,0,0,8); border: 1px solid rgba(0,0,0,31);"
                  " border-radius: 3px; padding: 0px; }"
                  "QToolButton:hover { background: rgba(0,0,0,8); border: 1px solid rgba(0,0,0,76); }"
                  "QToolButton:pressed { background: rgba(0,0,0,15); }")
            : QStringLiteral(
                  "QToolButton { background: rgba(255,255,255,15); border: 1px solid rgba(255,255,255,36);"
                  " border-radius: 3px; padding: 0px; }"
                  "QToolButton:hover { background: rgba(255,255,255,26); }"
                  "QToolButton:pressed { background: rgba(255,255,255,20); }");
  for (QToolButton* b :
       {tools_toggle_, reset_view_btn_, clear_all_btn_, load_data_btn_, sync_btn_, alerts_btn_, props_btn_}) {
    // Each button works on its own copy of the sheet, so the checked border added for Sync Tools
    // doesn't reach the others.
    QString sheet = button_sheet;
    if (b == sync_btn_) {
      sheet += QStringLiteral("QToolButton:checked { border: 2px solid %1; border-radius: 3px; }")
                   .arg(QString::fromLatin1(c.active_border));
    }
    theming::set_style_sheet(b, sheet);
    const QString name = b->property("iconName").toString();
    if (name.isEmpty()) continue;
    // For "sync" the light theme offers sync.svg and sync.png, the dark one sync_gold.svg and
    // sync_gold.png.
    const QStringList candidates = light ? QStringList{name + ".svg", name + ".png"}
                                         : QStringList{name + "_gold.svg", name + "_gold.png"};
    const auto path = resolve_icon_asset(candidates);
    // An icon that can't be found is cleared, so the other theme's icon doesn't stay on the
    // button.
    b->setIcon(path ? QIcon(*path) : QIcon());
  }
  theming::set_style_sheet(
      this,
      QStringLiteral("QWidget#chartHeader { background: %1; border: 1px solid %2; border-radius: 0px; }")
          .arg(QString::fromLatin1(c.header_bg), QString::fromLatin1(c.header_border)));
}

}  // namespace vantrel
