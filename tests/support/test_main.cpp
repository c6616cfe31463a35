// Every test process gets a GUI application on the offscreen platform and a
// HOME of its own, so no test can touch the real data folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home(QDir::tempPath() + "/vantrel-test-home-XXXXXX");
  qputenv("HOME", home.path().toUtf8());
  qunsetenv("VANTREL_SITE_BASE_OVERRIDE");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
