#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QWidget>

#include <sys/stat.h>

#include "core/config.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"
#include "support/test_files.h"
#include "theming/palette.h"
#include "theming/stylesheet.h"
#include "theming/theme_manager.h"
#include "theming/tokens.h"
#include "theming/window_chrome.h"

namespace vantrel::theming {
namespace stylesheet_test {

using StylesheetTest = test::TempHomeTest;

// With a stylesheet in force Qt wraps the style, so the name is read without one.
QString base_style_name(QApplication* app) {
  const QString sheet = app->styleSheet();
  app->setStyleSheet(QString());
  const QString name = QApplication::style()->name().toLower();
  app->setStyleSheet(sheet);
  return name;
}

ino_t inode_of(const QString& path) {
  struct stat info {};
  return ::stat(path.toLocal8Bit().constData(), &info) == 0 ? info.st_ino : 0;
}

TEST(Stylesheet, BothModesRenderWithoutPlaceholders) {
  const QString dark = render_stylesheet("dark", false);
  const QString light = render_stylesheet("light", false);
  EXPECT_NE(dark, light);
  for (const QString& text : {dark, light}) {
    EXPECT_FALSE(text.contains(QStringLiteral("${"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("QComboBox::down-arrow")));
  }
  EXPECT_TRUE(dark.contains(QStringLiteral("background-color: #0b0f14;")));
  EXPECT_TRUE(light.contains(QStringLiteral("background-color: #ffffff;")));
  EXPECT_TRUE(dark.contains(QStringLiteral("chevron_down_gold.svg")));
}

TEST(Stylesheet, ThePackagedCopyHoldsEveryPart) {
  const QString packaged = get_qss_text();
  int from = 0;
  for (const QString& name : QSS_FILES) {
    const int at = packaged.indexOf(QStringLiteral("/* ==== ") + name + QStringLiteral(" ==== */\n"));
    EXPECT_GE(at, from) << name.toStdString();
    from = at;
    // Either source gives the same rules.
    const QByteArray part = test::read_file(default_qss_folder() + QLatin1Char('/') + name);
    ASSERT_FALSE(part.isEmpty()) << name.toStdString();
    EXPECT_TRUE(packaged.contains(QString::fromUtf8(part))) << name.toStdString();
  }
}

TEST(Stylesheet, TheFolderWinsOverThePackagedCopy) {
  QTemporaryDir folder;
  ASSERT_TRUE(test::write_file(folder.filePath("20_b.qss"), "QLabel { color: ${fg}; }"));
  ASSERT_TRUE(test::write_file(folder.filePath("10_a.qss"), "QWidget { background: ${bg_window}; ${nope} }"));
  ASSERT_TRUE(test::write_file(folder.filePath("notes.txt"), "QLabel { color: red; }"));
  StylesheetRenderer renderer(folder.path(), [] { return QStringLiteral("QFrame { color: ${fg}; }"); });
  EXPECT_EQ(renderer.render("light").text,
            QStringLiteral("QWidget { background: #ffffff; ${nope} }\n\nQLabel { color: #111827; }"));
  EXPECT_EQ(renderer.render("dark").text,
            QStringLiteral("QWidget { background: #0b0f14; ${nope} }\n\nQLabel { color: #FFD54A; }"));
}

TEST(Stylesheet, WithoutTheFolderThePackagedCopyRenders) {
  QTemporaryDir folder;
  ASSERT_TRUE(test::write_file(folder.filePath("readme.txt"), "no templates here"));
  StylesheetRenderer empty_folder(folder.path(), [] { return QStringLiteral("QFrame { color: ${fg}; }"); });
  EXPECT_EQ(empty_folder.render("dark").text, QStringLiteral("QFrame { color: #FFD54A; }"));

  StylesheetRenderer packaged(folder.filePath("missing"));
  EXPECT_TRUE(packaged.render("dark").text.contains(QStringLiteral("/* ==== 40_charts.qss ==== */")));

  StylesheetRenderer nothing(folder.filePath("missing"), [] { return QStringLiteral("  \n"); });
  EXPECT_EQ(nothing.render("light").text, QString::fromLatin1(QSS_EMPTY));
  EXPECT_TRUE(nothing.parts().isEmpty());
}

TEST(Stylesheet, AModeRendersOnceWithoutReadingAgain) {
  QTemporaryDir folder;
  ASSERT_TRUE(test::write_file(folder.filePath("00.qss"), "QWidget { color: ${fg}; }"));
  StylesheetRenderer renderer(folder.path());
  const QString first = renderer.render("dark").text;
  ASSERT_TRUE(QDir(folder.path()).removeRecursively());
  EXPECT_EQ(renderer.render(" DARK ").text, first);
  // The parts stay loaded, so the other mode renders from them too.
  EXPECT_EQ(renderer.render("light").text, QStringLiteral("QWidget { color: #111827; }"));
}

TEST_F(StylesheetTest, DiagnosticsWriteOnlyWhatChanged) {
  const QString qss = config::data_dir() + QStringLiteral("/last_stylesheet.qss");
  const QString json = config::data_dir() + QStringLiteral("/last_theme_tokens.json");
  render_stylesheet("dark", std::nullopt);
  EXPECT_FALSE(QFile::exists(qss));

  test::ScopedEnv on(THEME_DIAGNOSTICS_ENV, " Yes ");
  const QString dark = render_stylesheet("dark");
  EXPECT_EQ(QString::fromUtf8(test::read_file(qss)), dark);
  const Json tokens = parse_json_object(test::read_file(json).toStdString());
  EXPECT_EQ(tokens.size(), 70u);
  EXPECT_EQ(tokens.begin().key(), "accent");  // sorted by name
  EXPECT_EQ(tokens.value("mode", ""), "dark");
  EXPECT_TRUE(test::read_file(json).contains("\n  \"accent\": \"#FFD54A\""));

  const ino_t qss_inode = inode_of(qss), json_inode = inode_of(json);
  render_stylesheet("dark");
  EXPECT_EQ(inode_of(qss), qss_inode);
  EXPECT_EQ(inode_of(json), json_inode);

  render_stylesheet("light");
  EXPECT_EQ(parse_json_object(test::read_file(json).toStdString()).value("mode", ""), "light");
  EXPECT_EQ(QString::fromUtf8(test::read_file(qss)), render_stylesheet("light", false));
  render_stylesheet("dark", false);
  EXPECT_EQ(parse_json_object(test::read_file(json).toStdString()).value("mode", ""), "light");
}

TEST(ThemeApplication, AppliesOnceUnlessForced) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  EXPECT_FALSE(apply_theme(nullptr, "dark"));

  EXPECT_TRUE(apply_theme(app, "  LIGHT ", true));
  EXPECT_EQ(app->property(THEME_PROPERTY).toString(), QStringLiteral("light"));
  EXPECT_EQ(app->property(APPLIED_THEME_PROPERTY).toString(), QStringLiteral("light"));
  EXPECT_TRUE(app->property(FUSION_READY_PROPERTY).toBool());
  EXPECT_EQ(base_style_name(app), QStringLiteral("fusion"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#ffffff"));
  EXPECT_EQ(app->styleSheet(), render_stylesheet("light", false));
  EXPECT_TRUE(application_theme_is_light());

  EXPECT_FALSE(apply_theme(app, "light"));
  EXPECT_TRUE(apply_theme(app, "light", true));

  // The style is set at most once per process.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
  EXPECT_TRUE(apply_theme(app, "sepia"));
  EXPECT_EQ(app->property(THEME_PROPERTY).toString(), QStringLiteral("dark"));
  EXPECT_EQ(base_style_name(app), QStringLiteral("windows"));
  EXPECT_EQ(QApplication::palette().color(QPalette::Button), QColor("#191d22"));
  EXPECT_FALSE(application_theme_is_light());
  EXPECT_FALSE(apply_theme(app, ""));
  QApplication::setStyle(QStringLiteral("Fusion"));
}

TEST(WindowChrome, ColourTextsBecomeColorrefs) {
  const std::vector<std::pair<const char*, std::optional<quint32>>> cases = {
      {"#0a0d12", 0x0a + 0x0d * 256 + 0x12 * 65536},
      {" #ffd54a ", 0xff + 0xd5 * 256 + 0x4a * 65536},
      {"111827", 0x11 + 0x18 * 256 + 0x27 * 65536},
      {"#abc", 0},
      {"", 0},
      {"#zz0000", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(colorref_from_hex(text), expected) << text;
}

TEST(WindowChrome, OffWindowsNothingHappens) {
  QWidget window;
  apply_native_title_bar_theme(&window, "dark");
  apply_native_title_bar_theme(nullptr, "light");
  // Asking for a handle would have created a native window.
  EXPECT_EQ(window.internalWinId(), 0u);
}

}  // namespace stylesheet_test
}  // namespace vantrel::theming
