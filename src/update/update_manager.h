#pragma once
// What the main window needs of the updater's manager for its silent checks:
// a manifest URL and token, one check at a time, and its answer through two
// callbacks that may come from the manager's own thread. The base manager
// checks nothing and says so; the updater's real one plugs in behind the same calls.
#include <functional>
#include <string>

namespace vantrel {

struct UpdateInfo {
  bool available = false;
  std::string current_version;
  std::string latest_version;
  std::string package_url;
  std::string sha256;
  std::string notes;
};

class UpdateManager {
 public:
  using Checked = std::function<void(const UpdateInfo& info)>;
  using Failed = std::function<void(const std::string& error)>;

  virtual ~UpdateManager() = default;

  // Called from whatever thread the check runs on.
  void on_checked(Checked checked) { checked_ = std::move(checked); }
  void on_failed(Failed failed) { failed_ = std::move(failed); }

  // Trimmed; empty means the default manifest URL.
  virtual void set_manifest_url(const std::string& url) { (void)url; }
  virtual void set_user_token(const std::string& token) { (void)token; }
  virtual bool is_busy() const { return false; }
  // Ignored while a check runs. The base one answers at once that nothing
  // was checked, so what waits for a check's answer goes on.
  virtual void check() { emit_failed("updates are not checked in this build"); }
  // Asks a running check to stop and waits for it up to the time-out.
  virtual void shutdown(int timeout_ms) { (void)timeout_ms; }

 protected:
  void emit_checked(const UpdateInfo& info) const {
    if (checked_) checked_(info);
  }
  void emit_failed(const std::string& error) const {
    if (failed_) failed_(error);
  }

 private:
  Checked checked_;
  Failed failed_;
};

}  // namespace vantrel
