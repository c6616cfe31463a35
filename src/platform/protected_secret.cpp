/*
 * Encrypts strings with AES-256-GCM under a key kept in a file in the data folder, and decrypts
 * them again. protect_secret() may create that key, while unprotect_secret() only reads it,
 * because a new key could not open an old blob. ensure_protection_key() takes the same
 * read-or-create path and reports how it went. A mutex orders key access between threads, and
 * linking a finished file into place settles races between processes. A blob is Base64 over nonce,
 * ciphertext and tag, in that order. Outside Unix no key is available, so both directions return
 * nothing.
 */
#include "platform/protected_secret.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>

#include "core/config.h"

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#endif

namespace vantrel::platform {
namespace protected_secret_cpp {

// 32 bytes is the AES-256 key size, 12 the nonce length GCM takes without hashing, 16 its full
// tag. The sizes fix the offsets inside a blob, so changing one makes stored blobs unreadable.
constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

// Creating the key is a read-or-create step that must not run twice at once.
std::mutex& key_mutex() {
  static std::mutex m;
  return m;
}

#if defined(Q_OS_UNIX)

bool write_all(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    // write() may take fewer bytes than offered or be interrupted by a signal, so the loop goes on
    // from where it stopped.
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<QByteArray> read_key(const QByteArray& path) {
  // A symbolic link in place of the key is refused. The checks below use the open descriptor, so
  // they describe the very file that is read, even if the path is replaced meanwhile.
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<QByteArray> key;
  struct stat st {};
  // Only a regular file owned by the effective user and exactly 32 bytes long counts as a key; one
  // of 31 bytes is treated as damaged.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size == kKeyBytes) {
    // A key that others can read no longer protects anything; close that gap.
    if ((st.st_mode & 077) != 0) ::fchmod(fd, S_IRUSR | S_IWUSR);
    QByteArray bytes(kKeyBytes, '\0');
    ssize_t got = 0;
    while (got < kKeyBytes) {
      const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(kKeyBytes - got));
      if (n < 0 && errno == EINTR) continue;
      // End of file here means the file shrank after the size check; the partial key is dropped.
      if (n <= 0) break;
      got += n;
    }
    if (got == kKeyBytes) key = bytes;
  }
  ::close(fd);
  return key;
}

// Written under a temporary name with owner-only rights, then linked into
// place: a reader never sees a partial key, and of two racing creators the
// first one's key wins for both.
std::optional<QByteArray> create_key(const QByteArray& path) {
  unsigned char key[kKeyBytes];
  if (RAND_bytes(key, kKeyBytes) != 1) return std::nullopt;
  // mkstemp() fills in the X characters in place. The temporary file sits in the key's own folder
  // because a hard link cannot cross file systems.
  QByteArray tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return std::nullopt;
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  // The bytes are flushed to disk before the link, so the final name is not given to a key that
  // has yet to be written out.
  const bool written = write_all(fd, key, sizeof key) && ::fsync(fd) == 0;
  ::close(fd);
  // Unlike a plain memset, this is not optimised away. The caller gets the key as read back from
  // the file, not this buffer.
  OPENSSL_cleanse(key, sizeof key);
  std::optional<QByteArray> result;
  // link() does not replace an existing file, as rename() would. EEXIST means another process was
  // first, and read_key() then returns that key instead of the one generated here.
  if (written && (::link(tmp.constData(), path.constData()) == 0 || errno == EEXIST)) result = read_key(path);
  ::unlink(tmp.constData());
  return result;
}

// The key, made when there is none; a damaged one is moved aside first.
// Runs under the key mutex.
std::optional<QByteArray> sound_key(ProtectionKeyCheck& check) {
  const QString key_path = protected_secret_key_path();
  const QByteArray path = QFile::encodeName(key_path);
  // A usable key ends the work here, before any folder is made or file moved.
  if (auto key = read_key(path)) return key;
  if (!QDir().mkpath(config::data_dir())) {
    check.error = "cannot create the data folder " + config::data_dir().toStdString();
    return std::nullopt;
  }
  struct stat st {};
  // lstat() looks at the link itself, so a symbolic link that read_key() refused is moved aside
  // too, even one that points nowhere.
  if (::lstat(path.constData(), &st) == 0) {
    const QString aside = key_path + QStringLiteral(".corrupt");
    // Gone meanwhile: another process moved it, and its new key wins below.
    if (::rename(path.constData(), QFile::encodeName(aside).constData()) == 0) {
      check.moved_to = aside;
      qWarning("protected secrets: the damaged key %s was moved to %s; secrets protected under it are lost",
               qPrintable(key_path), qPrintable(aside));
    } else if (errno != ENOENT) {
      check.error =
          "cannot move the damaged key " + key_path.toStdString() + " aside: " + std::strerror(errno);
      return std::nullopt;
    }
  }
  auto key = create_key(path);
  if (!key) check.error = "cannot create the key " + key_path.toStdString();
  return key;
}

std::optional<QByteArray> key_bytes(bool create) {
  std::lock_guard<std::mutex> guard(key_mutex());
  // Reading alone never creates, moves or replaces a key, so a failed decryption leaves the
  // folder's contents as they were.
  if (!create) return read_key(QFile::encodeName(protected_secret_key_path()));
  ProtectionKeyCheck check;
  return sound_key(check);
}

#else

std::optional<QByteArray> key_bytes(bool) {
  return std::nullopt;
}

#endif

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* uchars(const QByteArray& b) {
  return reinterpret_cast<const unsigned char*>(b.constData());
}
unsigned char* uchars(QByteArray& b) {
  return reinterpret_cast<unsigned char*>(b.data());
}

// The tag text is bound in as associated data, so a blob cannot be passed
// off under another scheme.
const QByteArray& associated_data() {
  static const QByteArray aad(PROTECTED_SECRET_TAG);
  return aad;
}

}  // namespace protected_secret_cpp

ProtectionKeyCheck ensure_protection_key() {
  ProtectionKeyCheck check;
#if defined(Q_OS_UNIX)
  std::lock_guard<std::mutex> guard(protected_secret_cpp::key_mutex());
  auto key = protected_secret_cpp::sound_key(check);
  check.usable = key.has_value();
  // Only whether there is a key matters here, so its bytes are overwritten at once.
  if (key) key->fill('\0');
#else
  check.error = "protected secrets are not available on this platform";
#endif
  return check;
}

QString protected_secret_key_path() {
  return config::data_dir() + QLatin1Char('/') + QLatin1String(PROTECTED_SECRET_KEY_FILE);
}

std::optional<std::string> protect_secret(std::string_view plaintext) {
  using namespace protected_secret_cpp;
  auto key = key_bytes(true);
  if (!key) return std::nullopt;
  // Room for all three parts up front: a 5-byte secret takes 12 + 5 + 16 = 33 bytes, or 44 Base64
  // characters.
  QByteArray out(kNonceBytes + static_cast<qsizetype>(plaintext.size()) + kTagBytes, '\0');
  // GCM must not see the same nonce twice under one key, so each call draws a new one, straight
  // into the front of the output. Equal secrets therefore give different blobs.
  if (RAND_bytes(uchars(out), kNonceBytes) != 1) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int total = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(plaintext.data());
  unsigned char* body = uchars(out) + kNonceBytes;
  // The order matters: the cipher is chosen first, because the nonce length has to be set before
  // key and nonce go in. Associated data, passed with a null output, precedes the text, and the
  // tag can be fetched only after the final call. The first failing step stops the chain.
  const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
                  EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, uchars(*key), uchars(out)) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), nullptr, &len, uchars(associated_data()),
                                    static_cast<int>(associated_data().size())) == 1 &&
                  EVP_EncryptUpdate(ctx.get(), body, &len, in, static_cast<int>(plaintext.size())) == 1 &&
                  (total = len, EVP_EncryptFinal_ex(ctx.get(), body + total, &len) == 1) &&
                  (total += len, total == static_cast<int>(plaintext.size())) &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, body + total) == 1;
  // Done before the result is looked at, so the key copy is overwritten on failure as well.
  key->fill('\0');
  if (!ok) return std::nullopt;
  return out.toBase64().toStdString();
}

std::optional<std::string> unprotect_secret(std::string_view blob) {
  using namespace protected_secret_cpp;
  const auto decoded = QByteArray::fromBase64Encoding(
      QByteArray(blob.data(), static_cast<qsizetype>(blob.size())), QByteArray::AbortOnBase64DecodingErrors);
  // Nonce and tag alone make 28 bytes, so anything shorter cannot be a blob; exactly 28 stands for
  // an empty secret.
  if (!decoded || decoded.decoded.size() < kNonceBytes + kTagBytes) return std::nullopt;
  const QByteArray& raw = decoded.decoded;
  auto key = key_bytes(false);
  if (!key) return std::nullopt;
  const int body_len = static_cast<int>(raw.size()) - kNonceBytes - kTagBytes;
  const unsigned char* nonce = uchars(raw);
  const unsigned char* body = nonce + kNonceBytes;
  // A copy, because OpenSSL takes the tag through a non-const pointer and raw is read-only.
  QByteArray tag = raw.right(kTagBytes);
  QByteArray plain(body_len, '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  int total = 0;
  // Mirrors the steps of protect_secret(), with the expected tag set before the final call, which
  // compares it. Until that succeeds, plain holds unverified bytes and must not be returned. A
  // different key, an altered blob or other associated data all fail there in the same way.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) == 1 &&
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, uchars(*key), nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, uchars(associated_data()),
                        static_cast<int>(associated_data().size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), uchars(plain), &len, body, body_len) == 1 &&
      (total = len, EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, uchars(tag)) == 1) &&
      EVP_DecryptFinal_ex(ctx.get(), uchars(plain) + total, &len) == 1;
  key->fill('\0');
  if (!ok) return std::nullopt;
  plain.truncate(total + len);
  return plain.toStdString();
}

}  // namespace vantrel::platform
