/*
 * Builds an editable list of level rows and turns it back into JSON on request. The constructor,
 * set_levels and the add button all end in insert_row, and removals go through remove_row, so
 * rows_, the layout and the separators change together. A row keeps its state in its widgets, and
 * level_spec reads them at the moment of the call. A row does not delete itself: it signals the
 * editor, which takes it off the list first and frees it later.
 */
#include "charting/native/fib_levels_editor.h"

#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/value_rules.h"
#include "ui/widgets/theme_toggle.h"
#include "ui/widgets/typed_spin_box.h"

namespace vantrel::charting {
namespace fib_levels_editor_cpp {

constexpr double kAddStep = 0.1;
constexpr double kFirstAddedLevel = 1.272;

// Falls back to the default colour when the level is no object, has no colour or holds only
// blanks, so the chip does not start with an empty name.
QString level_color(const Json& level) {
  const QString c = level.is_object() && level.contains("color")
                        ? QString::fromStdString(to_text(level["color"])).trimmed()
                        : "";
  return c.isEmpty() ? QString(FIB_LEVEL_DEFAULT_COLOR) : c;
}

const char* kStyleSheet =
    "QScrollArea { border: 1px solid rgba(255,255,255,26); border-radius: 10px;"
    " background: rgba(255,255,255,5); }"
    "QScrollBar:vertical { background: transparent; width: 10px; margin: 6px 3px 6px 0px; }"
    "QScrollBar::handle:vertical { background: rgba(212,175,55,191); border-radius: 5px; min-height: 24px; }"
    "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }"
    "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }";

}  // namespace fib_levels_editor_cpp

namespace flec = fib_levels_editor_cpp;

// ---------------------------------------------------------------- chip

FibColorChip::FibColorChip(const QString& color, QWidget* parent) : ColorSwatchButton(color, parent) {}

// Replaces the base painting altogether, so that no button text or frame shows.
void FibColorChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(QColor(255, 255, 255, 48), 1.0));
  p.setBrush(QColor(colorName()));
  // A 46 by 24 chip gets a 44 by 22 rounded rectangle. The inset leaves room for the outer half of
  // the outline, which would otherwise be cut off at the widget's edge.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
}

// ---------------------------------------------------------------- row

FibLevelRow::FibLevelRow(const Json& level, QWidget* parent)
    : QWidget(parent),
      switch_(new ThemeToggle(this, false, 0.5)),
      value_(new TypedDoubleSpinBox(this)),
      chip_(new FibColorChip(flec::level_color(level), this)),
      remove_(new QToolButton(this)),
      separator_(new QFrame(this)) {
  setAttribute(Qt::WA_StyledBackground, true);
  // A level without the key counts as switched on.
  const bool visible = level.is_object() && level.contains("visible") ? truthy(level["visible"]) : true;
  switch_->setChecked(visible);
  // Range and decimals have to be set before the value, because setValue rounds and clamps to
  // whatever holds at that moment. A plain QDoubleSpinBox starts with two decimals and no negative
  // values, which would turn 0.236 into 0.24 and -0.5 into 0. With these limits a stored level of
  // 12 comes in as 10.
  value_->setRange(-10.0, 10.0);
  value_->setDecimals(4);
  value_->setSingleStep(0.1);
  value_->setFixedSize(80, 24);
  // A value that cannot be read as a finite number becomes 0 instead of dropping the row.
  value_->setValue(level.is_object() && level.contains("value") ? to_finite(level["value"]).value_or(0.0)
                                                                : 0.0);
  chip_->setFixedSize(46, 24);
  remove_->setText("-");
  remove_->setFixedSize(24, 24);
  separator_->setFixedHeight(1);
  separator_->setStyleSheet("border: none; border-top: 1px dashed rgba(255,255,255,46);");

  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(2, 0, 2, 0);
  controls->setSpacing(8);
  controls->addWidget(switch_, 0, Qt::AlignCenter);
  controls->addWidget(value_, 0, Qt::AlignVCenter);
  controls->addStretch(1);
  controls->addWidget(chip_, 0, Qt::AlignCenter);
  controls->addWidget(remove_, 0, Qt::AlignCenter);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(4);
  outer->addLayout(controls);
  outer->addWidget(separator_);
  connect(remove_, &QToolButton::clicked, this, [this] { Q_EMIT remove_requested(this); });
}

// Reads the widgets, not the JSON the row was built from. Other keys of the original level are
// therefore lost, and the value comes back as the spin box holds it: 0.61803 returns as 0.618.
Json FibLevelRow::level_spec() const {
  const QString color = chip_->colorName();
  return {{"value", value_->value()},
          {"visible", switch_->isChecked()},
          {"color", (color.isEmpty() ? QString(FIB_LEVEL_DEFAULT_COLOR) : color).toStdString()}};
}

void FibLevelRow::set_separator_visible(bool visible) {
  separator_->setVisible(visible);
}

// Tests the row's own hidden flag. isVisible would answer false for a separator whose dialog is
// not on screen yet.
bool FibLevelRow::separator_visible() const {
  return !separator_->isHidden();
}

// A QWidget subclass does not draw style sheet backgrounds and borders by itself; drawing the
// style's widget primitive makes them appear.
void FibLevelRow::paintEvent(QPaintEvent*) {
  QStyleOption option;
  option.initFrom(this);
  QPainter p(this);
  style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
}

// ---------------------------------------------------------------- editor

FibLevelsEditor::FibLevelsEditor(const Json& levels, QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)), host_(new QWidget), add_(new QToolButton(this)) {
  auto* header = new QHBoxLayout;
  header->setContentsMargins(6, 0, 6, 0);
  header->setSpacing(8);
  auto* on = new QLabel("On", this);
  on->setFixedWidth(32);
  on->setAlignment(Qt::AlignCenter);
  auto* level = new QLabel("Level", this);
  level->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* color = new QLabel("Color", this);
  color->setFixedWidth(46);
  color->setAlignment(Qt::AlignCenter);
  header->addWidget(on);
  header->addWidget(level);
  header->addStretch(1);
  header->addWidget(color);
  // Stands in for the 24-pixel remove button at the end of a row, so that the Color heading sits
  // roughly over the chips.
  header->addSpacing(24);

  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setMinimumHeight(210);
  host_layout_ = new QVBoxLayout(host_);
  host_layout_->setContentsMargins(0, 0, 0, 0);
  host_layout_->setSpacing(6);
  // The stretch keeps the rows packed at the top. It must stay the last layout entry, since
  // insert_row places new rows relative to it.
  host_layout_->addStretch(1);
  // The scroll area takes ownership of host_, which was created without a parent, and the rows
  // inside it go with it.
  scroll_->setWidget(host_);

  add_->setText("+");
  add_->setFixedSize(28, 28);
  auto* add_row = new QHBoxLayout;
  add_row->setContentsMargins(0, 0, 0, 0);
  add_row->setSpacing(6);
  add_row->addStretch(1);
  add_row->addWidget(add_);
  connect(add_, &QToolButton::clicked, this, &FibLevelsEditor::add_level);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(6);
  main->addLayout(header);
  main->addWidget(scroll_);
  main->addLayout(add_row);
  setStyleSheet(flec::kStyleSheet);
  // The defaults step in only here. A later set_levels with an empty array leaves the editor with
  // no rows.
  set_levels(levels.is_array() && !levels.empty() ? levels : default_levels());
}

Json FibLevelsEditor::default_levels() {
  Json out = Json::array();
  for (double v : {0.0, 0.236, 0.382, 0.5, 0.618, 1.0})
    out.push_back({{"value", v}, {"visible", true}, {"color", FIB_LEVEL_DEFAULT_COLOR}});
  return out;
}

// The old rows go before the argument is checked, so anything but an array empties the editor.
void FibLevelsEditor::set_levels(const Json& levels) {
  while (!rows_.isEmpty()) remove_row(rows_.back());
  if (!levels.is_array()) return;
  for (const Json& level : levels) insert_row(level);
}

Json FibLevelsEditor::levels() const {
  Json out = Json::array();
  for (const FibLevelRow* row : rows_) out.push_back(row->level_spec());
  return out;
}

// An element that is no object still makes a row, with value 0, switched on and in the default
// colour.
void FibLevelsEditor::insert_row(const Json& level) {
  auto* row = new FibLevelRow(level.is_object() ? level : Json::object(), host_);
  connect(row, &FibLevelRow::remove_requested, this, &FibLevelsEditor::remove_row);
  FibColorChip* chip = row->color_chip();
  // The captured pointer is good whenever this runs, because the chip is also the sender and its
  // connection ends with it.
  connect(chip, &QPushButton::clicked, this, [this, chip] { choose_color(chip); });
  rows_.append(row);
  // count() - 1 is the index of the trailing stretch. With two rows the layout holds three
  // entries, so the new row goes in at index 2, after the rows and before the stretch.
  host_layout_->insertWidget(host_layout_->count() - 1, row);
  refresh_separators();
}

// Steps from the last row in list order, which need not hold the highest value. After the defaults
// the first click gives 1.1; after 9.95 the sum is 10.05 and the spin box clamps it to 10.
void FibLevelsEditor::add_level() {
  const double value =
      rows_.isEmpty() ? flec::kFirstAddedLevel : rows_.back()->value_box()->value() + flec::kAddStep;
  insert_row({{"value", value}, {"visible", true}, {"color", FIB_LEVEL_DEFAULT_COLOR}});
}

// A row no longer in the list is ignored, so a second request before its deletion does nothing.
void FibLevelsEditor::remove_row(FibLevelRow* row) {
  if (!rows_.removeOne(row)) return;
  host_layout_->removeWidget(row);
  row->hide();
  // Without a parent the row is no longer freed along with host_, so the deferred deletion below
  // is what frees it.
  row->setParent(nullptr);
  // It may be inside its own button's click.
  row->deleteLater();
  refresh_separators();
}

void FibLevelsEditor::choose_color(FibColorChip* chip) {
  const QColor chosen = QColorDialog::getColor(QColor(chip->colorName()), this, "Choose Level Color");
  // Cancelling the dialog gives an invalid colour, which leaves the chip as it was. The name is
  // "#rrggbb", without alpha.
  if (chosen.isValid()) chip->setColor(chosen.name(QColor::HexRgb));
}

// Shows the separator on all rows but the last: with three rows, on 0 and 1. It goes over the
// whole list because adding or removing at the end also changes the neighbouring row.
void FibLevelsEditor::refresh_separators() {
  for (int i = 0; i < rows_.size(); ++i) rows_[i]->set_separator_visible(i + 1 < rows_.size());
}

}  // namespace vantrel::charting
