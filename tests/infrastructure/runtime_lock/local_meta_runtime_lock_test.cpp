#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "support/lock_holder.h"

namespace vantrel {
namespace local_meta_runtime_lock_test {

std::string unique_name(const char* what) {
  static std::atomic<int> counter{0};
  return std::string("Local\\Vantrel.Test.") + what + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter++);
}

using test::LockHolder;

TEST(LocalMetaRuntimeLock, BlankNameFailsConstruction) {
  try {
    LocalMetaRuntimeLock lock("   ");
    FAIL() << "constructed";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "mutex name must not be empty");
  }
  LocalMetaRuntimeLock trimmed_name("  Local\\x  ");
  EXPECT_EQ(trimmed_name.name(), "Local\\x");
}

TEST(LocalMetaRuntimeLock, SecondObjectOfTheSameNameIsBusy) {
  const std::string name = unique_name("busy");
  LocalMetaRuntimeLock first(name);
  LocalMetaRuntimeLock second(name);
  EXPECT_EQ(first.last_result().reason, "not_attempted");
  EXPECT_FALSE(first.last_result().acquired);

  ASSERT_TRUE(first.try_acquire());
  EXPECT_EQ(first.last_result().reason, "acquired");
  EXPECT_TRUE(first.owned());
  EXPECT_TRUE(first.try_acquire(-3.0));
  EXPECT_EQ(first.last_result().reason, "already_owned");

  EXPECT_FALSE(second.try_acquire());
  EXPECT_EQ(second.last_result().reason, "busy");
  EXPECT_FALSE(second.owned());

  first.release();
  first.release();  // nothing owned: nothing happens
  EXPECT_FALSE(first.owned());
  EXPECT_TRUE(second.try_acquire());
  EXPECT_EQ(second.last_result().reason, "acquired");
}

TEST(LocalMetaRuntimeLock, ReleaseOnANeverAcquiredLockDoesNothing) {
  LocalMetaRuntimeLock lock(unique_name("idle"));
  lock.release();
  EXPECT_FALSE(lock.owned());
  EXPECT_EQ(lock.last_result().reason, "not_attempted");
}

TEST(LocalMetaRuntimeLock, LockFileIsPrivateAndStaysAfterRelease) {
  const std::string name = unique_name("file");
  const QString path = local_meta_lock_file_path(name);
  ASSERT_FALSE(path.isEmpty());
  EXPECT_TRUE(QFileInfo(path).fileName().startsWith("vantrel-darid-izor-"));
  EXPECT_EQ(QFileInfo(path).fileName().size(), QString("vantrel-darid-izor-.lock").size() + 24);
  {
    LocalMetaRuntimeLock lock(name);
    ASSERT_TRUE(lock.try_acquire());
    EXPECT_EQ(QFileInfo(path).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFileDevice::Permissions());
  }
  EXPECT_TRUE(QFileInfo::exists(path));
  LocalMetaRuntimeLock again(name);
  EXPECT_TRUE(again.try_acquire());
  again.release();
  QFile::remove(path);
}

TEST(LocalMetaRuntimeLock, PlantedLinkIsNotFollowed) {
  const std::string name = unique_name("link");
  const QString path = local_meta_lock_file_path(name);
  const QString target = path + ".target";
  ASSERT_TRUE(QFile::link(target, path));
  LocalMetaRuntimeLock lock(name);
  EXPECT_FALSE(lock.try_acquire());
  EXPECT_EQ(lock.last_result().reason, "backend_error:open");
  EXPECT_TRUE(lock.last_result().error_code.has_value());
  EXPECT_FALSE(QFileInfo::exists(target));
  QFile::remove(path);
}

TEST(LocalMetaRuntimeLock, HelperProcessKeepsUsBusyUntilKilled) {
  const std::string name = unique_name("process");
  const QString path = local_meta_lock_file_path(name);
  LockHolder holder(path);
  ASSERT_TRUE(holder.holding());

  LocalMetaRuntimeLock lock(name);
  EXPECT_FALSE(lock.try_acquire());
  EXPECT_EQ(lock.last_result().reason, "busy");
  EXPECT_FALSE(lock.try_acquire());
  EXPECT_EQ(lock.last_result().reason, "busy");

  holder.kill();
  EXPECT_TRUE(lock.try_acquire());
  EXPECT_EQ(lock.last_result().reason, "acquired");
  lock.release();
  EXPECT_TRUE(QFileInfo::exists(path));
  QFile::remove(path);
}

TEST(InProcessMutexBackend, SecondBackendOfTheSameNameIsBusy) {
  const std::string name = unique_name("set");
  InProcessMutexBackend first(name);
  InProcessMutexBackend second(name);
  EXPECT_EQ(first.acquire(0.0).reason, "acquired");
  EXPECT_EQ(first.acquire(5.0).reason, "already_owned");
  EXPECT_EQ(second.acquire(0.0).reason, "busy");
  first.release();
  EXPECT_FALSE(first.owned());
  EXPECT_EQ(second.acquire(0.0).reason, "acquired");
  EXPECT_TRUE(second.owned());
}

}  // namespace local_meta_runtime_lock_test
}  // namespace vantrel
