#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "core/config.h"
#include "platform/protected_secret.h"
#include "storage/sqlite_store.h"
#include "support/secret_key.h"

namespace vantrel {
namespace protected_secret_test {

// Each case gets a data folder of its own, so keys never leak between cases.
class ProtectedSecrets : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    saved_home = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
  }
  void TearDown() override { qputenv("HOME", saved_home); }

  static QString key_path() { return platform::protected_secret_key_path(); }
  static std::string tampered(const std::string& blob, int index) {
    QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(blob));
    const int at = index < 0 ? static_cast<int>(raw.size()) + index : index;
    raw[at] = static_cast<char>(raw[at] ^ 0x01);
    return raw.toBase64().toStdString();
  }

  QTemporaryDir home;
  QByteArray saved_home;
};

TEST_F(ProtectedSecrets, EmptyAndOlderRecords) {
  const ProtectedSecret empty = _protect_broker_secret("");
  EXPECT_EQ(empty.blob, "");
  EXPECT_EQ(empty.tag, "plain-v1");
  for (const char* tag : {"plain-v1", "win32-dpapi-v1", "aes256gcm-v1", "", "other"})
    EXPECT_EQ(_unprotect_broker_secret("", tag), "") << tag;
  // Older records kept the secret itself as the blob.
  EXPECT_EQ(_unprotect_broker_secret("abc", "PLAIN-V1"), "abc");
  EXPECT_EQ(_unprotect_broker_secret("abc", ""), "abc");
  EXPECT_EQ(_unprotect_broker_secret("abc", " legacy "), "abc");
  // Windows-protected blobs cannot be read here, Base64 or not.
  EXPECT_EQ(_unprotect_broker_secret("not base64 !!", "win32-dpapi-v1"), "");
  EXPECT_EQ(_unprotect_broker_secret("AQIDBA==", " WIN32-DPAPI-V1 "), "");
  // Nothing was asked to be protected: no key was made.
  EXPECT_FALSE(QFile::exists(key_path()));
}

TEST_F(ProtectedSecrets, RoundTripUnderAnOwnerOnlyKey) {
  for (const std::string& secret :
       std::vector<std::string>{"hunter2", "رمز عبور 🔑", std::string("nul\0inside", 10)}) {
    const ProtectedSecret p = _protect_broker_secret(secret);
    EXPECT_EQ(p.tag, "aes256gcm-v1");
    EXPECT_EQ(p.blob.find(secret), std::string::npos);
    EXPECT_EQ(_unprotect_broker_secret(p.blob, p.tag), secret);
    EXPECT_EQ(_unprotect_broker_secret(p.blob, " AES256GCM-V1 "), secret);
  }
  // A fresh nonce each time.
  EXPECT_NE(_protect_broker_secret("same").blob, _protect_broker_secret("same").blob);

  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(key_path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(QDir(config::data_dir()).entryList(QDir::Files | QDir::Hidden),
            QStringList{"secret_protection.key"});
}

TEST_F(ProtectedSecrets, TamperedOrForeignBlobsReadAsNotStored) {
  const ProtectedSecret p = _protect_broker_secret("broker-password");
  ASSERT_EQ(p.tag, "aes256gcm-v1");
  EXPECT_EQ(_unprotect_broker_secret(tampered(p.blob, 0), p.tag), "");   // nonce
  EXPECT_EQ(_unprotect_broker_secret(tampered(p.blob, 14), p.tag), "");  // ciphertext
  EXPECT_EQ(_unprotect_broker_secret(tampered(p.blob, -1), p.tag), "");  // authentication tag
  EXPECT_EQ(_unprotect_broker_secret(p.blob.substr(0, 20), p.tag), "");  // cut short
  EXPECT_EQ(_unprotect_broker_secret("%%%", p.tag), "");                 // not Base64
  // The blob is tied to its scheme: under the Windows tag it is unreadable.
  EXPECT_EQ(_unprotect_broker_secret(p.blob, "win32-dpapi-v1"), "");

  // Another key (another user, a restored folder) cannot read it.
  QFile::remove(key_path());
  EXPECT_EQ(_unprotect_broker_secret(p.blob, p.tag), "");
  EXPECT_FALSE(QFile::exists(key_path()));
  const ProtectedSecret q = _protect_broker_secret("other");
  EXPECT_EQ(_unprotect_broker_secret(p.blob, p.tag), "");
  EXPECT_EQ(_unprotect_broker_secret(q.blob, q.tag), "other");
}

TEST_F(ProtectedSecrets, KeyWithLooseRightsIsTightenedAndBadKeysAreNotUsed) {
  const ProtectedSecret p = _protect_broker_secret("s3cret");
  ASSERT_TRUE(QFile::setPermissions(key_path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
  EXPECT_EQ(_unprotect_broker_secret(p.blob, p.tag), "s3cret");
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(key_path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A damaged key file is moved aside and a new key made; what was protected
// under the old one cannot be read any more, and says so by reading empty.
TEST_F(ProtectedSecrets, ADamagedKeyIsMovedAsideAndReplaced) {
  const QString aside = key_path() + ".corrupt";
  const std::vector<std::pair<const char*, std::function<void()>>> damages{
      {"wrong length",
       [] {
         QFile key(key_path());
         ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
         key.write("short");
       }},
      {"a folder", [] { ASSERT_TRUE(QDir().mkpath(key_path() + "/inside")); }},
  };
  for (const auto& [what, damage] : damages) {
    SCOPED_TRACE(what);
    const ProtectedSecret old = _protect_broker_secret("s3cret");
    ASSERT_FALSE(old.blob.empty());
    QFile::remove(key_path());
    QDir(aside).removeRecursively();
    QFile::remove(aside);
    damage();
    // Nothing to read with; reading never repairs.
    EXPECT_EQ(_unprotect_broker_secret(old.blob, old.tag), "");
    EXPECT_FALSE(QFileInfo::exists(aside));

    const platform::ProtectionKeyCheck check = platform::ensure_protection_key();
    EXPECT_TRUE(check.usable) << check.error;
    EXPECT_EQ(check.moved_to, aside);
    EXPECT_TRUE(QFileInfo::exists(aside));
    EXPECT_EQ(QFileInfo(key_path()).size(), 32);
    const ProtectedSecret fresh = _protect_broker_secret("n3w");
    EXPECT_EQ(fresh.tag, platform::PROTECTED_SECRET_TAG);
    EXPECT_EQ(_unprotect_broker_secret(fresh.blob, fresh.tag), "n3w");
    EXPECT_EQ(_unprotect_broker_secret(old.blob, old.tag), "");
    // A sound key is left alone.
    EXPECT_TRUE(platform::ensure_protection_key().moved_to.isEmpty());
  }
}

// A damaged key that cannot be moved aside gives no key, and no secret is
// ever kept in the clear instead.
TEST_F(ProtectedSecrets, AKeyThatCannotBeRepairedProtectsNothing) {
  ASSERT_TRUE(test::damage_secret_key_beyond_repair());
  const platform::ProtectionKeyCheck check = platform::ensure_protection_key();
  EXPECT_FALSE(check.usable);
  EXPECT_NE(check.error.find("cannot move the damaged key"), std::string::npos) << check.error;
  const ProtectedSecret refused = _protect_broker_secret("s3cret");
  EXPECT_EQ(refused.blob, "");
  EXPECT_EQ(refused.tag, "plain-v1");
  EXPECT_EQ(QFile(key_path()).size(), 5);
}

}  // namespace protected_secret_test
}  // namespace vantrel
