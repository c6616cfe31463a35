/*
 * Writes the two server lists as one JSON document and points the process-wide config at it for
 * the object's lifetime.
 */
#include "support/scoped_sites_file.h"

#include <QFile>

#include "core/config.h"
#include "core/json.h"

namespace vantrel::test {

bool write_sites_file(const QString& path, const std::vector<std::string>& servers,
                      const std::vector<std::string>& emergency) {
  Json doc = Json::object();
  doc["server_list"] = servers;
  doc["emergency_server_list"] = emergency;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray bytes = QByteArray::fromStdString(dump_compact(doc));
  // A short write counts as failure too.
  return file.write(bytes) == bytes.size();
}

ScopedSitesFile::ScopedSitesFile(const std::vector<std::string>& servers,
                                 const std::vector<std::string>& emergency)
    : path_(dir_.filePath(QStringLiteral("sites.json"))) {
  write_sites_file(path_, servers, emergency);
  config::set_sites_file(path_);
}

ScopedSitesFile::~ScopedSitesFile() {
  // Runs before dir_ is destroyed and removes the folder, so config lets go of the path while it
  // still exists.
  config::set_sites_file({});
}

}  // namespace vantrel::test
