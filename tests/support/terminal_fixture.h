#pragma once
// A terminal executable file in a folder of the test's own (the client checks
// that it exists) and a process detached from any terminal, so each test
// starts without the attachment the test before it left.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <mutex>
#include <string>

#include "local_meta/client.h"

namespace vantrel::test {

inline std::string make_terminal_file(const QString& folder) {
  const QString path = QDir(folder).filePath(QStringLiteral("terminal64.exe"));
  QFile exe(path);
  if (exe.open(QIODevice::WriteOnly)) exe.write("MZ");
  return path.toStdString();
}

inline void detach_terminal_for_test() {
  std::lock_guard<std::recursive_timed_mutex> lock(local_meta_process::mt5_lock());
  local_meta_process::current_signature().reset();
}

class TerminalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = make_terminal_file(dir_.path());
    detach_terminal_for_test();
  }

  QTemporaryDir dir_;
  std::string path_;
};

}  // namespace vantrel::test
