#pragma once
// TLS that trusts only the certificates of one CA file: the peer must
// present a chain to one of them, for the host that was asked for.
#include <QSslConfiguration>

#include <string>

#include "core/result.h"

namespace vantrel {

// Fails, naming the file, when it cannot be read or holds no certificate.
Result<QSslConfiguration> pinned_tls_configuration(const std::string& ca_file);

}  // namespace vantrel
