#pragma once
// The records of one event in the journal video recorder's log, oldest first.
#include <QByteArray>
#include <QFile>

#include <string>
#include <vector>

#include "core/json.h"
#include "ui/journal/journal_video_log.h"

namespace vantrel::test {

inline std::vector<Json> journal_video_log_records(const std::string& event) {
  QFile file(journal_video_log_file());
  std::vector<Json> out;
  if (!file.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.isEmpty()) continue;
    const Json record = parse_json_object(line.toStdString());
    if (record.value("event", "") == event) out.push_back(record);
  }
  return out;
}

}  // namespace vantrel::test
