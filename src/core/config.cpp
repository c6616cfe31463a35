#include "core/config.h"

#include <QDir>

#include "core/build_info.h"

namespace vantrel::config {

QString app_version() {
  const QString v = QString::fromUtf8(VANTREL_EMBEDDED_VERSION).trimmed();
  return v.isEmpty() ? QStringLiteral("0.1.0") : v;
}

QString data_dir() { return QDir::homePath() + QStringLiteral("/.vantrel"); }
QString diag_dir() { return data_dir() + QStringLiteral("/diagnosis"); }
QString db_file() { return data_dir() + QStringLiteral("/vantrel_cache.sqlite"); }
QString installed_version_file() { return data_dir() + QStringLiteral("/installed_version.txt"); }

}  // namespace vantrel::config
