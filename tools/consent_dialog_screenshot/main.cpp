// The Darid-Izor consent dialog in one theme, for a look at the Persian
// right-to-left layout and the indicator frames.
//   consent_dialog_screenshot [--mode dark|light] [--source account_add|first_trade] --screenshot PATH
// Under Xvfb: xvfb-run -a build/tools/consent_dialog_screenshot --mode light --screenshot /tmp/light.png
#include <QApplication>
#include <QCommandLineParser>
#include <QPixmap>
#include <QTimer>
#include <cstdio>

#include "core/json.h"
#include "theming/theme_manager.h"
#include "ui/accounts/darid_izor/consent_dialog.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("mode"), QStringLiteral("dark or light"), QStringLiteral("mode"),
                    QStringLiteral("dark")});
  parser.addOption({QStringLiteral("source"), QStringLiteral("account_add or first_trade"),
                    QStringLiteral("source"), QStringLiteral("account_add")});
  parser.addOption(
      {QStringLiteral("screenshot"), QStringLiteral("save a screenshot and quit"), QStringLiteral("path")});
  parser.process(app);
  vantrel::theming::apply_theme(&app, parser.value(QStringLiteral("mode")).toStdString());

  const vantrel::Json account = {{"account_number", "51234567"},
                                 {"server_name", "Broker-Live"},
                                 {"terminal_path", "C:/Program Files/MetaTrader 5/terminal64.exe"}};
  vantrel::LocalMetaConsentDialog dialog(account, parser.value(QStringLiteral("source")).toStdString());
  dialog.show();
  if (parser.isSet(QStringLiteral("screenshot"))) {
    const QString path = parser.value(QStringLiteral("screenshot"));
    QTimer::singleShot(400, &dialog, [&dialog, path] {
      if (!dialog.grab().save(path)) std::fprintf(stderr, "could not save %s\n", qPrintable(path));
      QApplication::quit();
    });
  }
  return app.exec();
}
