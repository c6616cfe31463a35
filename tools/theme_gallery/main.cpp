// A gallery of the widgets the application stylesheet styles, in one theme.
//   theme_gallery [--mode dark|light] [--screenshot PATH]
// With --screenshot the window is grabbed after its first paint, saved as
// PATH and the program quits (works on the offscreen platform too).
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

#include "theming/theme_manager.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/widgets/color_swatch_button.h"

namespace theme_gallery {

// The returned button has no parent, so the caller must put it in a layout that ends up on a
// widget, which then owns it. The checked argument drives both calls below: true gives a toggle
// that starts pressed, false gives a plain push action that can't be toggled at all.
QToolButton* tool_button(const QString& text, const char* role, bool checked = false) {
  auto* button = new QToolButton;
  button->setText(text);
  // Dynamic property for style sheet selectors such as [role="..."]. It is set before the button
  // is first shown; changing it on a widget that is already styled would need a repolish to take
  // effect.
  button->setProperty("role", role);
  button->setFixedSize(28, 28);
  button->setCheckable(checked);
  button->setChecked(checked);
  return button;
}

// Column 0 names a kind of input and column 1 holds its samples, so a row without a label belongs
// to the label above it. Adding to the grid hands the widgets to the group, since the grid was
// built on it.
QWidget* inputs_group() {
  auto* group = new QGroupBox(QStringLiteral("Inputs"));
  auto* grid = new QGridLayout(group);
  auto* edit = new QLineEdit(QStringLiteral("EURUSD"));
  auto* placeholder = new QLineEdit;
  placeholder->setPlaceholderText(QStringLiteral("Placeholder text"));
  auto* disabled = new QLineEdit(QStringLiteral("Disabled"));
  disabled->setEnabled(false);
  auto* spin = new QSpinBox;
  // 42 fits the default range of 0 to 99; a value outside the range would be clamped.
  spin->setValue(42);
  auto* dspin = new QDoubleSpinBox;
  dspin->setValue(0.10);
  auto* date = new QDateTimeEdit(QDateTime(QDate(2025, 3, 2), QTime(1, 0)));
  auto* combo = new QComboBox;
  combo->addItems({QStringLiteral("Candlestick"), QStringLiteral("Line")});
  auto* better = new vantrel::BetterComboBox;
  better->addItems({QStringLiteral("XAUUSD"), QStringLiteral("EURUSD")});
  better->setEditable(true);
  auto* combo_off = new QComboBox;
  combo_off->addItem(QStringLiteral("Disabled combo"));
  combo_off->setEnabled(false);
  grid->addWidget(new QLabel(QStringLiteral("Line edit")), 0, 0);
  grid->addWidget(edit, 0, 1);
  grid->addWidget(placeholder, 1, 1);
  grid->addWidget(disabled, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Spin boxes")), 3, 0);
  grid->addWidget(spin, 3, 1);
  grid->addWidget(dspin, 4, 1);
  grid->addWidget(new QLabel(QStringLiteral("Date and time")), 5, 0);
  grid->addWidget(date, 5, 1);
  grid->addWidget(new QLabel(QStringLiteral("Combo boxes")), 6, 0);
  grid->addWidget(combo, 6, 1);
  grid->addWidget(better, 7, 1);
  grid->addWidget(combo_off, 8, 1);
  return group;
}

// Uses a grid three columns wide: push buttons and check boxes take single cells, while the tool
// row, the swatch row and the dialog buttons each span all three.
QWidget* buttons_group() {
  auto* group = new QGroupBox(QStringLiteral("Buttons"));
  auto* grid = new QGridLayout(group);
  auto* danger = new QPushButton(QStringLiteral("Delete"));
  danger->setProperty("role", "danger");
  auto* off = new QPushButton(QStringLiteral("Disabled"));
  off->setEnabled(false);
  grid->addWidget(new QPushButton(QStringLiteral("Apply")), 0, 0);
  grid->addWidget(danger, 0, 1);
  grid->addWidget(off, 0, 2);
  // This row has no parent yet, so its buttons stay unowned until addLayout() below attaches it to
  // the grid and reparents them to the group.
  auto* tools = new QHBoxLayout;
  tools->addWidget(tool_button(QStringLiteral("P"), "panelTool"));
  tools->addWidget(tool_button(QStringLiteral("C"), "chartTool"));
  // The one tool button here that passes true, so it shows the checked look beside the unchecked
  // one that has the same role.
  tools->addWidget(tool_button(QStringLiteral("S"), "textToggle", true));
  tools->addWidget(tool_button(QStringLiteral("D"), "textToggle"));
  auto* plain = new QToolButton;
  plain->setText(QStringLiteral("Tool"));
  tools->addWidget(plain);
  // Takes up the spare width so the buttons stay packed to the left.
  tools->addStretch(1);
  grid->addLayout(tools, 1, 0, 1, 3);
  auto* check = new QCheckBox(QStringLiteral("Show grid"));
  check->setChecked(true);
  auto* check_off = new QCheckBox(QStringLiteral("Disabled"));
  check_off->setEnabled(false);
  grid->addWidget(check, 2, 0);
  grid->addWidget(check_off, 2, 1);
  auto* swatches = new QHBoxLayout;
  swatches->addWidget(new vantrel::ColorSwatchButton(QStringLiteral("#26a69a")));
  // An rgba() string with alpha 0.5, next to the opaque hex samples.
  swatches->addWidget(new vantrel::ColorSwatchButton(QStringLiteral("rgba(239,83,80,0.5)")));
  auto* labelled = new vantrel::ColorSwatchButton(QStringLiteral("#ffffff"));
  labelled->setDisplayLabel(QStringLiteral("Background"));
  swatches->addWidget(labelled);
  grid->addLayout(swatches, 3, 0, 1, 3);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  grid->addWidget(box, 4, 0, 1, 3);
  return group;
}

// Puts three item and text views on separate tabs, with a row preselected in the list and in the
// table so that selection colours show without a click.
QWidget* views_tab() {
  auto* tabs = new QTabWidget;
  auto* list = new QListWidget;
  for (const char* s : {"XAUUSD", "EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "NZDUSD", "USDCAD", "BTCUSD"}) {
    list->addItem(QString::fromLatin1(s));
  }
  list->setCurrentRow(1);
  auto* table = new QTableWidget(6, 3);
  table->setHorizontalHeaderLabels(
      {QStringLiteral("Symbol"), QStringLiteral("Side"), QStringLiteral("Profit")});
  for (int r = 0; r < 6; ++r) {
    table->setItem(r, 0, new QTableWidgetItem(QStringLiteral("EURUSD")));
    table->setItem(r, 1, new QTableWidgetItem(r % 2 ? QStringLiteral("SELL") : QStringLiteral("BUY")));
    // Spreads the profits across zero: row 0 gives -25.00, row 2 gives 0.00 and row 5 gives 37.50.
    // The table takes ownership of the items.
    table->setItem(r, 2, new QTableWidgetItem(QString::number(12.5 * (r - 2), 'f', 2)));
  }
  table->selectRow(2);
  auto* text = new QPlainTextEdit(QStringLiteral("Plain text edit\nwith a second line"));
  tabs->addTab(list, QStringLiteral("List"));
  tabs->addTab(table, QStringLiteral("Table"));
  tabs->addTab(text, QStringLiteral("Text"));
  tabs->setTabEnabled(2, true);
  // Opens on the table, so a screenshot shows that tab's content and just the headers of the other
  // two.
  tabs->setCurrentIndex(1);
  return tabs;
}

// Samples that depend on object names rather than the role property: the names set here are what
// #loadingLabel or #serverPanel selectors match, so renaming them would drop such styling.
QWidget* chart_bits() {
  auto* frame = new QWidget;
  auto* layout = new QHBoxLayout(frame);
  auto* loading = new QLabel(QStringLiteral("Loading History..."));
  loading->setObjectName(QStringLiteral("loadingLabel"));
  auto* server = new QWidget;
  server->setObjectName(QStringLiteral("serverPanel"));
  // Makes Qt paint this bare QWidget's background from the style sheet.
  server->setAttribute(Qt::WA_StyledBackground, true);
  auto* server_layout = new QVBoxLayout(server);
  server_layout->addWidget(new QLabel(QStringLiteral("Server panel")));
  auto* bar = new QScrollBar(Qt::Horizontal);
  bar->setRange(0, 100);
  // Away from both ends of the range, so the groove shows on each side of the handle.
  bar->setValue(30);
  bar->setMinimumWidth(160);
  // Top alignment keeps each sample at its natural height instead of stretching it to the grid
  // row.
  layout->addWidget(loading, 0, Qt::AlignTop);
  layout->addWidget(server, 0, Qt::AlignTop);
  layout->addWidget(bar, 0, Qt::AlignTop);
  return frame;
}

// Assembles the four sample blocks in a two by two grid under a menu bar and status bar. The
// window has no parent and is returned hidden; the caller shows and deletes it.
QMainWindow* build_window() {
  auto* window = new QMainWindow;
  window->setWindowTitle(QStringLiteral("Vantrel theme gallery"));
  auto* file = window->menuBar()->addMenu(QStringLiteral("File"));
  file->addAction(QStringLiteral("Export settings"));
  window->menuBar()->addMenu(QStringLiteral("Storage"));
  window->menuBar()->addMenu(QStringLiteral("Help"));
  // No timeout is given, so the message stays until something replaces or clears it.
  window->statusBar()->showMessage(QStringLiteral("Connected"));
  auto* central = new QWidget;
  auto* grid = new QGridLayout(central);
  grid->addWidget(inputs_group(), 0, 0);
  grid->addWidget(buttons_group(), 0, 1);
  grid->addWidget(views_tab(), 1, 0);
  grid->addWidget(chart_bits(), 1, 1);
  window->setCentralWidget(central);
  window->resize(900, 700);
  return window;
}

}  // namespace theme_gallery

int main(int argc, char** argv) {
  // Must exist before any widget is created. It also removes Qt's own arguments, such as -platform
  // offscreen, before the parser reads the rest.
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("mode"), QStringLiteral("dark or light"), QStringLiteral("mode"),
                    QStringLiteral("dark")});
  parser.addOption(
      {QStringLiteral("screenshot"), QStringLiteral("save a screenshot and quit"), QStringLiteral("path")});
  // Exits the program itself on --help or an unknown option, so the code below runs only with
  // arguments that parsed.
  parser.process(app);
  // Applied before the window is built, so the widgets are created under the chosen theme. Without
  // --mode the value is "dark".
  vantrel::theming::apply_theme(&app, parser.value(QStringLiteral("mode")).toStdString());

  QMainWindow* window = theme_gallery::build_window();
  window->show();
  if (parser.isSet(QStringLiteral("screenshot"))) {
    const QString path = parser.value(QStringLiteral("screenshot"));
    // The delay counts in the event loop, so it can't fire before exec() runs, and the 300 ms
    // leave time for showing and painting. The window is the context object, which cancels the
    // call if it is destroyed first. The path is captured by value because the local is gone by
    // then.
    QTimer::singleShot(300, window, [window, path] {
      // The image format follows from the file extension in the path. A failed save is reported on
      // stderr, and the program quits either way.
      if (!window->grab().save(path)) std::fprintf(stderr, "could not save %s\n", qPrintable(path));
      QApplication::quit();
    });
  }
  // Without a screenshot this returns once the last window is closed.
  const int code = app.exec();
  // Closing only hides the window, so it is freed here, while the application object is still
  // alive as widgets require.
  delete window;
  return code;
}
