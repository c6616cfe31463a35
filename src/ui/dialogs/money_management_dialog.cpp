/*
 * Edits the one stored money management record through a modal window. The constructor builds the
 * controls with their defaults, lays the stored record over them and then styles the window, and
 * the first two steps must keep that order because loading writes straight into the controls. From
 * then on the controls are the only state: Save turns them into a fresh record, writes it under
 * STATE_KEY and closes only when the write succeeds, while Cancel leaves the stored record alone.
 * Loading is lenient, so a missing or unreadable part falls back by itself and the rest still
 * loads.
 */
#include "ui/dialogs/money_management_dialog.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/widgets/theme_toggle.h"
#include "ui/widgets/typed_spin_box.h"

namespace vantrel {

namespace money_management_dialog_cpp {

// Both loss caps start at this value and return to it when their stored number can't be read.
constexpr double MM_DEFAULT_CAP_PCT = 50.0;

// An object member, or an empty object when it is absent or of another kind.
Json mm_object(const Json& object, const char* key) {
  // Answering an empty object lets the loaders walk nested members without checking each level;
  // the result is a copy, so changing it leaves the record as it was.
  const Json& value = json_member(object, key);
  return value.is_object() ? value : Json::object();
}

// A risk-row number: any false value is 0; a value that is no number is
// unreadable (nothing).
std::optional<double> mm_row_number(const Json& value) {
  // The false check comes first so that an empty member counts as a readable 0. The caller tells
  // that apart from nothing, which makes it stop reading the row.
  if (!truthy(value)) return 0.0;
  const std::optional<double> n = to_number(value);
  if (!n || std::isnan(*n)) return std::nullopt;
  return n;
}

// The number in the value, or the fallback when there is none or it is NaN. A stored 0 is a number
// and is kept, so a cap saved as 0 doesn't come back as 50.
double mm_number_or(const Json& value, double fallback) {
  const std::optional<double> n = to_number(value);
  return n && !std::isnan(*n) ? *n : fallback;
}

// A two-decimal field from 0 to max. The field itself enforces the limits on loaded values too:
// with a max of 1000, a stored 1500 shows as 1000 and a stored -5 as 0.
QDoubleSpinBox* mm_decimal_field(QWidget* parent, double max, const char* suffix, double initial = 0.0) {
  auto* field = new TypedDoubleSpinBox(parent);
  field->setButtonSymbols(QAbstractSpinBox::NoButtons);
  field->setDecimals(2);
  // The range has to be set before the value, because a spin box clamps a new value to the range
  // it has at that moment and starts out with an upper limit of 99.99.
  field->setRange(0.0, max);
  if (suffix) field->setSuffix(QString::fromUtf8(suffix));
  field->setValue(initial);
  return field;
}

QLabel* mm_bold_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(QStringLiteral("font-weight:700;"));
  return label;
}

// "#rrggbb" of a palette role, or the fallback when the palette has no
// valid colour there.
QString mm_palette_hex(const QPalette& palette, QPalette::ColorRole role, const char* fallback) {
  const QColor color = palette.color(role);
  return color.isValid() ? color.name(QColor::HexRgb) : QString::fromLatin1(fallback);
}

// `share` of `ink` over `ground`, as "#rrggbb": an edge that stands out from
// the ground at 3:1 in either theme when the ink is the theme's text.
QString mm_mix_hex(const QString& ink, const QString& ground, double share) {
  const QColor a(ink), b(ground);
  // Adding 0.5 before the cast rounds to the nearest step instead of cutting. With a share of
  // 0.55, #e6edf3 over #1f232b gives red 230 * 0.55 + 31 * 0.45 + 0.5 = 140.95, so 140, and the
  // whole colour is #8c9299.
  const auto mix = [share](int x, int y) { return static_cast<int>(x * share + y * (1.0 - share) + 0.5); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()))
      .name(QColor::HexRgb);
}

}  // namespace money_management_dialog_cpp

// The store is held by reference and used again on Save, so it must outlive the dialog.
MoneyManagementDialog::MoneyManagementDialog(CandleStore& store, QWidget* parent)
    : QDialog(parent), store_(store) {
  _build();
  _load_state();
  _apply_visual_style();
}

// ---- building

void MoneyManagementDialog::_build() {
  setObjectName(QStringLiteral("moneyManagementDialog"));
  setWindowTitle(QStringLiteral("Money Management Setting"));
  setModal(true);
  // CustomizeWindowHint switches off the platform's default title bar hints, so the title and the
  // close button have to be asked for again. Closing the window that way rejects the dialog and
  // saves nothing.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  resize(940, 760);
  setMinimumSize(900, 720);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(16, 16, 16, 16);
  root->setSpacing(12);

  auto* title = new QLabel(QStringLiteral("Money Management Setting"), this);
  title->setStyleSheet(QStringLiteral("font-weight:800;font-size:14px;"));
  root->addWidget(title);

  // Filled in by _section_frame through its reference parameter, so the grid exists only after
  // that call and must not be used before it.
  QGridLayout* risk_grid = nullptr;
  root->addWidget(
      _section_frame(QStringLiteral("Risk Setting"),
                     QStringLiteral("Choose one risk model. Each row stores 0.01-lot risk and extra "
                                    "boost for commission / better sizing."),
                     risk_grid));
  _build_risk_grid(risk_grid);

  QGridLayout* defaults_grid = nullptr;
  root->addWidget(
      _section_frame(QStringLiteral("Trail / TP / Auto RR"),
                     QStringLiteral("These options are applied automatically when a new position is "
                                    "opened with a valid stop loss."),
                     defaults_grid));
  _build_defaults_grid(defaults_grid);

  // Spare height goes below the sections, not around the title.
  root->addStretch(1);
  auto* footer = new QHBoxLayout();
  footer->setContentsMargins(0, 0, 0, 0);
  footer->setSpacing(8);
  footer->addStretch(1);
  cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  save_ = new QPushButton(QStringLiteral("Save"), this);
  footer->addWidget(cancel_);
  footer->addWidget(save_);
  root->addLayout(footer);

  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, this, [this] { _on_save(); });
}

// Builds a titled, framed section, adds it to no layout itself, and hands back its empty grid
// through the last parameter. The object names set here are what the style sheet's selectors
// match, so renaming one drops its styling.
QFrame* MoneyManagementDialog::_section_frame(const QString& title, const QString& hint, QGridLayout*& grid) {
  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("mmSectionFrame"));
  frame->setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(10);
  auto* heading = new QLabel(title, frame);
  heading->setStyleSheet(QStringLiteral("font-weight:700;font-size:13px;"));
  layout->addWidget(heading);
  if (!hint.isEmpty()) {
    auto* hint_label = new QLabel(hint, frame);
    hint_label->setObjectName(QStringLiteral("mmSectionHint"));
    hint_label->setWordWrap(true);
    layout->addWidget(hint_label);
  }
  grid = new QGridLayout();
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  // Attaching the grid to the frame's layout is what makes grid->parentWidget() answer the frame.
  // Both grid builders take the parent of their new widgets from that call.
  layout->addLayout(grid);
  return frame;
}

// Lays out the header in row 0, the two risk models in rows 1 and 2 and the loss caps in rows 3
// and 4.
void MoneyManagementDialog::_build_risk_grid(QGridLayout* grid) {
  using namespace money_management_dialog_cpp;
  QWidget* parent = grid->parentWidget();
  const char* headers[] = {"Use", "Mode", "Value", "0.01 lot risk", "Boost %"};
  for (int c = 0; c < 5; ++c) grid->addWidget(mm_bold_label(QString::fromLatin1(headers[c]), parent), 0, c);

  risk_mode_group_ = new QButtonGroup(this);
  risk_mode_group_->setExclusive(true);
  struct RowSpec {
    RiskRow* row;
    int id;
    const char* mode;
    const char* value_suffix;
  };
  const RowSpec rows[] = {{&fixed_, FIXED_ID, "Fixed risk", " $"},
                          {&percent_, PERCENT_ID, "Percent risk", " %"}};
  for (const RowSpec& spec : rows) {
    // The radio id doubles as the grid row. FIXED_ID and PERCENT_ID must therefore stay clear of
    // the header row 0 and of the cap rows 3 and 4, or the widgets would overlap.
    const int r = spec.id;
    RiskRow& row = *spec.row;
    row.use = new QRadioButton(parent);
    risk_mode_group_->addButton(row.use, spec.id);
    row.value = mm_decimal_field(parent, 1'000'000.0, spec.value_suffix);
    row.lot_risk = mm_decimal_field(parent, 1'000'000.0, nullptr);
    row.boost = mm_decimal_field(parent, 100.0, " %");
    grid->addWidget(row.use, r, 0, Qt::AlignCenter);
    grid->addWidget(new QLabel(QString::fromLatin1(spec.mode), parent), r, 1);
    grid->addWidget(row.value, r, 2);
    grid->addWidget(row.lot_risk, r, 3);
    grid->addWidget(row.boost, r, 4);
  }

  // The caps may go above 100 percent, up to 1000, unlike the boost fields, which end at 100.
  min_lot_cap_ = mm_decimal_field(parent, 1000.0, " %", MM_DEFAULT_CAP_PCT);
  upgrade_cap_ = mm_decimal_field(parent, 1000.0, " %", MM_DEFAULT_CAP_PCT);
  grid->addWidget(new QLabel(QStringLiteral("0.01 lot max loss exception"), parent), 3, 1);
  grid->addWidget(min_lot_cap_, 3, 2);
  grid->addWidget(new QLabel(QStringLiteral("Used only when risk is below minimum lot"), parent), 3, 3, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("0.01 -> 0.02 max loss upgrade"), parent), 4, 1);
  grid->addWidget(upgrade_cap_, 4, 2);
  grid->addWidget(new QLabel(QStringLiteral("Allows opening 0.02 when it stays inside this cap"), parent), 4,
                  3, 1, 2);
}

// Sets up the options for new positions. The starting states given here are also the defaults
// shown when the record lacks the matching object: risk-reward drawing on with 3 candles, trail
// and take profit off at 0.
void MoneyManagementDialog::_build_defaults_grid(QGridLayout* grid) {
  using namespace money_management_dialog_cpp;
  QWidget* parent = grid->parentWidget();
  const char* headers[] = {"Enable", "Feature", "Value", "Extra"};
  for (int c = 0; c < 4; ++c) grid->addWidget(new QLabel(QString::fromLatin1(headers[c]), parent), 0, c);

  auto_rr_switch_ = _make_switch(true);
  candles_ = new TypedSpinBox(parent);
  candles_->setButtonSymbols(QAbstractSpinBox::NoButtons);
  candles_->setRange(1, 500);
  candles_->setValue(DEFAULT_AUTO_RR_CANDLES);
  trail_switch_ = _make_switch(false);
  trail_value_ = mm_decimal_field(parent, 100.0, nullptr);
  tp_switch_ = _make_switch(false);
  tp_value_ = mm_decimal_field(parent, 100.0, nullptr);

  struct RowSpec {
    ThemeToggle* toggle;
    const char* feature;
    QAbstractSpinBox* field;
    const char* extra;
  };
  // The order of this table is the order on screen, as the grid rows are numbered from 1 while it
  // is walked.
  const RowSpec rows[] = {
      {auto_rr_switch_, "Auto place RR after position opens", candles_, "Candles to extend"},
      {trail_switch_, "Trail", trail_value_, "Step / trigger in R"},
      {tp_switch_, "Default TP", tp_value_, "Target in R"}};
  int r = 1;
  for (const RowSpec& spec : rows) {
    grid->addWidget(spec.toggle, r, 0, Qt::AlignCenter);
    grid->addWidget(new QLabel(QString::fromLatin1(spec.feature), parent), r, 1);
    grid->addWidget(spec.field, r, 2);
    grid->addWidget(new QLabel(QString::fromLatin1(spec.extra), parent), r, 3);
    ++r;
  }
}

ThemeToggle* MoneyManagementDialog::_make_switch(bool checked) {
  // The switch starts as a child of the dialog and moves to the section frame when the grid takes
  // it in.
  auto* toggle = new ThemeToggle(this, false, 0.56);
  toggle->setChecked(checked);
  return toggle;
}

// ---- the record

void MoneyManagementDialog::_load_state() {
  using namespace money_management_dialog_cpp;
  // A failed read answers the empty fallback, which shows the defaults.
  const std::string text = store_.get_state(STATE_KEY, "");
  // Not JSON, or JSON of another kind: the defaults, rewritten by the next Save.
  const Json record = parse_json_object(text);

  // Case and outer spaces don't matter, so " Percent " selects the percent row. Any other text, a
  // missing member or one that is no string selects the fixed row, so one radio button is checked
  // after every load.
  const Json& mode_value = json_member(record, "risk_mode");
  const std::string mode =
      mode_value.is_string() ? to_lower(trim(mode_value.get<std::string>())) : std::string();
  (mode == "percent" ? percent_ : fixed_).use->setChecked(true);

  const Json risk = mm_object(record, "risk");
  // Each row is read in the order value, lot_risk, boost. If value is 2, lot_risk is unreadable
  // and boost is 5, the row shows 2, 0 and 0, because reading stops before boost. The other row is
  // still read in full.
  for (auto [key, row] : {std::pair{"fixed", &fixed_}, std::pair{"percent", &percent_}}) {
    const Json values = mm_object(risk, key);
    for (auto [member, field] : {std::pair{"value", row->value}, std::pair{"lot_risk", row->lot_risk},
                                 std::pair{"boost", row->boost}}) {
      const std::optional<double> n = mm_row_number(json_member(values, member));
      if (!n) break;  // it and the row's later members stay 0
      field->setValue(*n);
    }
  }

  // Each cap falls back separately, so one unreadable cap doesn't reset the other.
  const Json controls = mm_object(record, "risk_controls");
  min_lot_cap_->setValue(mm_number_or(json_member(controls, "min_lot_loss_cap_pct"), MM_DEFAULT_CAP_PCT));
  upgrade_cap_->setValue(mm_number_or(json_member(controls, "lot_002_upgrade_cap_pct"), MM_DEFAULT_CAP_PCT));

  _load_defaults(mm_object(record, "defaults"));
}

void MoneyManagementDialog::_load_defaults(const Json& defaults) {
  using namespace money_management_dialog_cpp;
  Json trail = mm_object(defaults, "trail");
  // A record without a usable "trail" object may still hold the same settings under "risk_free".
  // Since _serialize writes both, the second name matters only for records that lack the first.
  if (trail.empty()) trail = mm_object(defaults, "risk_free");
  const Json tp = mm_object(defaults, "default_tp");
  using Target = std::tuple<const Json*, ThemeToggle*, QDoubleSpinBox*>;
  for (auto [object, toggle, field] :
       {Target{&trail, trail_switch_, trail_value_}, Target{&tp, tp_switch_, tp_value_}}) {
    // An empty object leaves the switch and its field as _build_defaults_grid set them, off and 0.
    if (object->empty()) continue;
    toggle->setChecked(truthy(json_member(*object, "enabled")));
    field->setValue(mm_number_or(json_member(*object, "value"), 0.0));
  }

  const Json rr = mm_object(defaults, "auto_rr");
  // Unlike the other two switches this one is on when nothing is stored, so absence has to be told
  // apart from a stored false value.
  auto_rr_switch_->setChecked(rr.contains("enabled") ? truthy(rr["enabled"]) : true);
  // No whole number and a stored 0 both end up as the default of 3 candles. Other values are
  // clamped, so 900 becomes 500 and -4 becomes 1. The clamp works on long long, before the cast to
  // int, so a huge stored number can't wrap.
  const long long candles = to_whole_int(json_member(rr, "candles")).value_or(0);
  candles_->setValue(
      static_cast<int>(std::clamp(candles == 0 ? DEFAULT_AUTO_RR_CANDLES : candles, 1LL, 500LL)));
}

// Builds the whole record from the controls without reading the stored one, so members this window
// doesn't know are dropped by the next Save.
Json MoneyManagementDialog::_serialize() const {
  auto row_json = [](const RiskRow& row) {
    Json out = Json::object();
    out["value"] = row.value->value();
    out["lot_risk"] = row.lot_risk->value();
    out["boost"] = row.boost->value();
    return out;
  };
  auto switch_json = [](const ThemeToggle* toggle, const QDoubleSpinBox* field) {
    Json out = Json::object();
    out["enabled"] = toggle->isChecked();
    out["value"] = field->value();
    return out;
  };
  Json record = Json::object();
  // Mirrors the load, where anything but percent means fixed. Both rows are written whichever is
  // chosen, so switching the model later brings back the other row's numbers.
  record["risk_mode"] = percent_.use->isChecked() ? "percent" : "fixed";
  Json risk = Json::object();
  risk["fixed"] = row_json(fixed_);
  risk["percent"] = row_json(percent_);
  record["risk"] = std::move(risk);
  Json controls = Json::object();
  controls["min_lot_loss_cap_pct"] = min_lot_cap_->value();
  controls["lot_002_upgrade_cap_pct"] = upgrade_cap_->value();
  record["risk_controls"] = std::move(controls);
  // Partial exits are off in this system whatever the record held.
  Json auto_exit = Json::object();
  auto_exit["enabled"] = false;
  auto_exit["round_mode"] = "round_high";
  auto_exit["rows"] = Json::array();
  record["auto_exit"] = std::move(auto_exit);
  Json defaults = Json::object();
  defaults["trail"] = switch_json(trail_switch_, trail_value_);
  // The same switch and value go out under both names, so a reader of either one finds the current
  // trail settings. They must stay equal.
  defaults["risk_free"] = switch_json(trail_switch_, trail_value_);
  defaults["default_tp"] = switch_json(tp_switch_, tp_value_);
  Json rr = Json::object();
  rr["enabled"] = auto_rr_switch_->isChecked();
  rr["candles"] = candles_->value();
  // Has no control in the window and is written as true on every Save.
  rr["remove_after_close"] = true;
  defaults["auto_rr"] = std::move(rr);
  record["defaults"] = std::move(defaults);
  return record;
}

void MoneyManagementDialog::_on_save() {
  if (!store_.set_state(STATE_KEY, dump_spaced(_serialize()))) {
    // Closing would tell the user the settings were kept.
    QMessageBox::warning(this, QStringLiteral("Money Management Setting"),
                         QStringLiteral("Could not save the money management settings."));
    // The window stays open with all entered values, so the user can try Save again.
    return;
  }
  // An accepted result therefore means that the store has reported the record as written.
  accept();
}

// ---- style

void MoneyManagementDialog::_apply_visual_style() {
  using money_management_dialog_cpp::mm_palette_hex;
  // The palette is read once, while the dialog is being constructed, so an open window keeps the
  // colours it started with.
  const QPalette pal = palette();
  const QString base = mm_palette_hex(pal, QPalette::Base, "#171a1f");
  const QString alt = mm_palette_hex(pal, QPalette::AlternateBase, "#1f232b");
  const QString text = mm_palette_hex(pal, QPalette::WindowText, "#e6edf3");
  const QString border = mm_palette_hex(pal, QPalette::Mid, "#3b4450");
  // The theme's window colour tells the themes apart, whatever its text colour.
  const bool dark = pal.color(QPalette::Window).lightness() < 128;
  // The line around input fields and radio buttons is mixed from text and background rather than
  // taken from the border colour, which is used for frames and push buttons.
  const QString edge = money_management_dialog_cpp::mm_mix_hex(text, alt, 0.55);
  const QString hint = dark ? QStringLiteral("#9aa4b2") : QStringLiteral("#6b7280");
  const QString button = dark ? QStringLiteral("rgba(255,255,255,0.04)") : QStringLiteral("rgba(0,0,0,0.04)");
  const QString hover = dark ? QStringLiteral("rgba(255,255,255,0.08)") : QStringLiteral("rgba(0,0,0,0.07)");
  // The names between percent signs are placeholders for the colours picked above. A new one needs
  // its own replace call below, otherwise it stays in the sheet as text that is no colour.
  QString sheet = QStringLiteral(
      "QDialog#moneyManagementDialog{background:%ALT%;color:%TEXT%;}"
      "QFrame#mmSectionFrame{background:%BASE%;border:1px solid %BORDER%;border-radius:10px;}"
      "QLabel#mmSectionHint{color:%HINT%;}"
      "QDialog#moneyManagementDialog QAbstractSpinBox{min-height:28px;padding:2px 8px;"
      "border:1px solid %EDGE%;border-radius:8px;background:%ALT%;color:%TEXT%;"
      "selection-background-color:%ALT%;selection-color:%TEXT%;}"
      "QDialog#moneyManagementDialog QAbstractSpinBox:focus{border:1px solid %TEXT%;background:%ALT%;}"
      "QRadioButton{spacing:8px;color:%TEXT%;}"
      "QRadioButton::indicator{width:15px;height:15px;border-radius:8px;border:1px solid %EDGE%;"
      "background:%BASE%;}"
      "QRadioButton::indicator:checked{background:%TEXT%;border-color:%TEXT%;}"
      "QPushButton{min-height:30px;padding:4px 12px;border-radius:8px;border:1px solid %BORDER%;"
      "background:%BUTTON%;color:%TEXT%;}"
      "QPushButton:hover{background:%HOVER%;}"
      "QPushButton:focus{outline:none;border:1px solid %BORDER%;}"
      "QScrollBar{background:transparent;border:none;}");
  // Each call changes the sheet in place and returns it, replacing every occurrence. The inserted
  // colours contain no percent sign, so the order of the calls doesn't matter.
  sheet.replace(QLatin1String("%ALT%"), alt)
      .replace(QLatin1String("%TEXT%"), text)
      .replace(QLatin1String("%BASE%"), base)
      .replace(QLatin1String("%BORDER%"), border)
      .replace(QLatin1String("%EDGE%"), edge)
      .replace(QLatin1String("%HINT%"), hint)
      .replace(QLatin1String("%BUTTON%"), button)
      .replace(QLatin1String("%HOVER%"), hover);
  setStyleSheet(sheet);
}

}  // namespace vantrel
