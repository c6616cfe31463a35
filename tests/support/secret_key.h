#pragma once
// Leaves the key for protected secrets damaged beyond repair: a key file of
// the wrong length, and a folder already at the name it would be moved to.
#include <QDir>
#include <QFile>

#include "platform/protected_secret.h"

namespace vantrel::test {

inline bool damage_secret_key_beyond_repair() {
  const QString key = platform::protected_secret_key_path();
  if (!QDir().mkpath(key + ".corrupt/earlier")) return false;
  QFile f(key);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write("short") == 5;
}

}  // namespace vantrel::test
