#pragma once
// A second process that holds an flock on a lock file until it is killed,
// standing in for another running instance that owns the runtime lock.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel::test {

// Only async-signal-safe calls run in the child of this threaded process.
class LockHolder {
 public:
  explicit LockHolder(const QString& path) {
    const QByteArray file = QFile::encodeName(path);
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int fd = ::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
      const char answer = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? '1' : '0';
      (void)::write(ready[1], &answer, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    pollfd wait_for{ready[0], POLLIN, 0};
    char answer = '0';
    if (::poll(&wait_for, 1, 10'000) == 1 && ::read(ready[0], &answer, 1) == 1) holding_ = answer == '1';
    ::close(ready[0]);
  }
  ~LockHolder() { kill(); }
  bool holding() const { return holding_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

}  // namespace vantrel::test
