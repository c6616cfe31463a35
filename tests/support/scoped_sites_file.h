#pragma once
// Site lists of a test's own, so the region's candidates can be loopback
// peers: a "sites.json" in a temporary folder that this process reads
// instead of the installed one while the object lives. write_sites_file
// alone makes such a file for a program the test starts.
#include <QString>
#include <QTemporaryDir>

#include <string>
#include <vector>

namespace vantrel::test {

bool write_sites_file(const QString& path, const std::vector<std::string>& servers,
                      const std::vector<std::string>& emergency);

class ScopedSitesFile {
 public:
  ScopedSitesFile(const std::vector<std::string>& servers, const std::vector<std::string>& emergency = {});
  ~ScopedSitesFile();
  ScopedSitesFile(const ScopedSitesFile&) = delete;
  ScopedSitesFile& operator=(const ScopedSitesFile&) = delete;

  QString path() const { return path_; }

 private:
  QTemporaryDir dir_;
  QString path_;
};

}  // namespace vantrel::test
