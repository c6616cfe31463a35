/*
 * Toggles the application from dark to light over a tree of real widgets and checks the result
 * against Qt's own restyling. A filter on the application counts StyleChange events while the
 * toggle runs; then the look of each widget is recorded as text and the window as an image.
 * Setting the same sheet again makes Qt restyle, and the second set of looks must equal the first.
 * The order matters: the fixture is built under the dark sheet, and the first looks are taken
 * before the second restyle.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>
#include <memory>

#include "theming/stylesheet.h"
#include "theming/theme_manager.h"

namespace vantrel::theming {
namespace theme_manager_test {

// Installed on the application object, the filter sees events for other objects before they do. It
// returns false so that each event still reaches its target and the restyling under test goes on
// undisturbed.
struct StyleChangeCounter : QObject {
  std::map<QObject*, int> changes;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::StyleChange) ++changes[watched];
    return false;
  }
};

// A window several containers deep, with sheets of its own at two levels, a
// scroll area, a combo, a hidden branch, and a parentless window that was
// never shown but whose child was polished.
struct Fixture {
  // The two roots own their widgets through Qt's parent links, so the raw label pointers stay
  // valid as long as the fixture does.
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  std::unique_ptr<QWidget> loose = std::make_unique<QWidget>();
  QLabel* deep_label = nullptr;
  QLabel* loose_label = nullptr;

  Fixture() {
    auto* layout = new QVBoxLayout(window.get());
    QWidget* parent = window.get();
    // Each frame goes into the layout of the one before and gets a layout for the next. The label,
    // buttons, combo and line edit after the loop therefore land in frame 5, below the sheet set
    // on frame 1 and the name set on frame 2.
    for (int depth = 0; depth < 6; ++depth) {
      auto* frame = new QFrame(parent);
      frame->setObjectName(depth == 2 ? QStringLiteral("chartHeader") : QString());
      if (depth == 1) frame->setStyleSheet(QStringLiteral("QPushButton { padding: 7px; }"));
      parent->layout() ? parent->layout()->addWidget(frame) : layout->addWidget(frame);
      new QVBoxLayout(frame);
      parent = frame;
    }
    deep_label = new QLabel(QStringLiteral("Deep"), parent);
    parent->layout()->addWidget(deep_label);
    parent->layout()->addWidget(new QPushButton(QStringLiteral("Close"), parent));
    auto* tool = new QToolButton(parent);
    tool->setProperty("role", QStringLiteral("panelTool"));
    tool->setStyleSheet(QStringLiteral("QToolButton { min-width: 31px; }"));
    parent->layout()->addWidget(tool);
    auto* combo = new QComboBox(parent);
    combo->addItems({QStringLiteral("M1"), QStringLiteral("H1")});
    combo->view();  // its popup, as the themed combos build it up front
    parent->layout()->addWidget(combo);
    parent->layout()->addWidget(new QLineEdit(parent));

    auto* area = new QScrollArea(window.get());
    // Made without a parent because setWidget() hands it to the scroll area, which then owns it.
    auto* content = new QWidget;
    auto* content_layout = new QVBoxLayout(content);
    for (int i = 0; i < 4; ++i) content_layout->addWidget(new QLabel(QStringLiteral("Row"), content));
    area->setWidget(content);
    layout->addWidget(area);

    auto* hidden = new QFrame(window.get());
    new QLabel(QStringLiteral("Hidden"), hidden);
    layout->addWidget(hidden);
    hidden->hide();

    loose_label = new QLabel(QStringLiteral("Loose"), loose.get());
    // Polishing normally waits for the first show, so it is forced here to give the label a style
    // without one.
    loose_label->ensurePolished();
  }

  std::vector<QWidget*> widgets() const {
    std::vector<QWidget*> all{window.get(), loose.get()};
    for (QWidget* root : {window.get(), loose.get()}) {
      // findChildren() searches recursively and takes hidden widgets too, so the hidden branch and
      // the combo's popup are compared as well.
      for (QWidget* child : root->findChildren<QWidget*>()) all.push_back(child);
    }
    return all;
  }
};

// What a style leaves on a widget, in a form that compares as text. A hidden
// widget's size limits come from its layout, which settles once it is shown,
// so only a visible one's are compared.
QString look_of(QWidget* widget) {
  QString text = widget->font().toString();
  const QPalette palette = widget->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Window, QPalette::Button, QPalette::ButtonText, QPalette::Base,
          QPalette::Text, QPalette::Highlight}) {
      // HexArgb keeps the alpha, so two colours that differ only in transparency give different
      // texts.
      text += QLatin1Char(' ') + palette.color(group, role).name(QColor::HexArgb);
    }
  }
  text += QStringLiteral(" %1%2%3")
              .arg(widget->testAttribute(Qt::WA_StyledBackground))
              .arg(widget->testAttribute(Qt::WA_StyleSheet))
              .arg(widget->testAttribute(Qt::WA_Hover));
  if (widget->isVisible()) {
    text += QStringLiteral(" %1x%2 %3x%4")
                .arg(widget->minimumWidth())
                .arg(widget->minimumHeight())
                .arg(widget->maximumWidth())
                .arg(widget->maximumHeight());
  }
  return text;
}

TEST(ThemeRepolish, AToggleStylesEachWidgetOnceAndLeavesWhatQtsOwnRepolishWould) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  apply_theme(app, "dark", true);
  Fixture f;
  f.window->resize(360, 640);
  f.window->show();
  QCoreApplication::processEvents();
  // Kept to prove later that the toggle changed something; without it, a toggle that did nothing
  // to the label could pass the comparison with Qt.
  const QString dark_label = look_of(f.deep_label);

  StyleChangeCounter counter;
  // The filter is in place for the toggle alone, so neither the first polish nor the later
  // repolish adds to the counts.
  app->installEventFilter(&counter);
  ASSERT_TRUE(apply_theme(app, "light"));
  app->removeEventFilter(&counter);
  EXPECT_EQ(app->styleSheet(), render_stylesheet("light", false));
  QCoreApplication::processEvents();

  std::map<QWidget*, QString> ours;
  for (QWidget* widget : f.widgets()) {
    ours[widget] = look_of(widget);
    if (widget->testAttribute(Qt::WA_StyleSheet)) {
      // Indexing the map gives 0 for a widget with no event, so a missed widget fails here just as
      // one styled twice does.
      EXPECT_EQ(counter.changes[widget], 1)
          << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
  }
  EXPECT_NE(ours[f.deep_label], dark_label);
  EXPECT_EQ(counter.changes[f.loose_label], 1);
  const QImage our_image = f.window->grab().toImage();

  // The same sheet again, through Qt's own repolish of every styled widget.
  app->setStyleSheet(app->styleSheet());
  QCoreApplication::processEvents();
  for (QWidget* widget : f.widgets()) {
    EXPECT_EQ(ours[widget].toStdString(), look_of(widget).toStdString())
        << widget->metaObject()->className() << " " << widget->objectName().toStdString();
  }
  // The pixels catch differences in painting that look_of() does not read, such as borders and
  // padding.
  EXPECT_EQ(our_image, f.window->grab().toImage());
  // The application object outlives this test, so it is put back to dark for whatever runs next.
  apply_theme(app, "dark");
}

}  // namespace theme_manager_test
}  // namespace vantrel::theming
