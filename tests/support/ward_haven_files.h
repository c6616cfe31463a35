#pragma once
// A provisioned risk-lock installation in a temporary OSKEL_DATA_ROOT: its
// installation key and the signed account bridge file.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QTemporaryDir>

#include <string>

#include "core/json.h"
#include "support/scoped_env.h"

namespace vantrel::test {

class WardHavenInstall {
 public:
  static constexpr const char* KEY = "installation-key-review";

  explicit WardHavenInstall(bool provisioned = true) {
    QDir(root_.path()).mkpath("runtime");
    if (provisioned) write(".guard.key", std::string(KEY) + "\n");
  }
  QString path(const QString& relative) const { return QDir(root_.path()).filePath(relative); }
  void write(const QString& relative, const std::string& bytes) const {
    QFile file(path(relative));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  // The account rows of the bridge file, signed with the installation key.
  void write_accounts(const Json& rows) const {
    Json accounts = Json::object();
    for (std::size_t i = 0; i < rows.size(); ++i) accounts["a" + std::to_string(i)] = rows[i];
    const Json payload = {{"accounts", accounts}};
    const std::string signature =
        QMessageAuthenticationCode::hash(QByteArray::fromStdString(dump_canonical(payload)), QByteArray(KEY),
                                         QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    write("runtime/vantrel-review.json", dump_spaced(Json{{"signature", signature}, {"payload", payload}}));
  }
  static Json lock_row(qint64 login, const char* server, bool locked, const Json& trades,
                       const char* marker = "m1") {
    return Json{{"account_login", login},
                {"account_server", server},
                {"locked", locked},
                {"day_start_epoch", 1'765'756'800},
                {"day_start_utc", "2025-12-15T00:00:00Z"},
                {"risk_count", 3},
                {"threshold", 2},
                {"marker_id", marker},
                {"trades", trades}};
  }

 private:
  QTemporaryDir root_;
  ScopedEnv env_{"OSKEL_DATA_ROOT", root_.path().toStdString()};
};

}  // namespace vantrel::test
