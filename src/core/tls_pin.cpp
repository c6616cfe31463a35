/*
 * Takes Qt's default TLS configuration and swaps its CA list for the certificates of one PEM file.
 */
#include "core/tls_pin.h"

#include <QFile>
#include <QSslCertificate>

namespace vantrel {

Result<QSslConfiguration> pinned_tls_configuration(const std::string& ca_file) {
  QFile file(QString::fromStdString(ca_file));
  if (!file.open(QIODevice::ReadOnly)) return Failure{"CA certificate file cannot be read: " + ca_file};
  const QList<QSslCertificate> anchors = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  // fromData reports unreadable text as an empty list and not as an error.
  if (anchors.isEmpty()) return Failure{"CA certificate file holds no certificate: " + ca_file};
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  // This replaces the default list and does not add to it, so the system's CAs drop out.
  tls.setCaCertificates(anchors);
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  tls.setProtocol(QSsl::TlsV1_2OrLater);
  return Result<QSslConfiguration>::success(tls);
}

}  // namespace vantrel
