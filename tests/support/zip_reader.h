#pragma once
// Reads every member of a ZIP file, for tests that look inside archives.
#include <zip.h>

#include <QFile>
#include <QString>

#include <string>
#include <vector>

#include "core/user_archives.h"

namespace vantrel::test {

// In the file's order; empty when the file is no ZIP.
inline std::vector<ArchiveMember> read_zip(const QString& path) {
  std::vector<ArchiveMember> members;
  int code = 0;
  zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
  if (!za) return members;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    zip_fread(f, data.data(), data.size());
    zip_fclose(f);
    members.push_back({st.name, data});
  }
  zip_discard(za);
  return members;
}

inline std::string zip_member(const QString& path, const std::string& name) {
  for (const auto& m : read_zip(path))
    if (m.name == name) return m.data;
  return {};
}

}  // namespace vantrel::test
