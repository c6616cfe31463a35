#pragma once
// One process-wide slot for a service port: the default implementation until
// the owning subsystem installs its own. Readers get a shared copy, so a port
// replaced while a worker uses it stays alive until that call ends.
#include <memory>
#include <mutex>

namespace vantrel {

template <class Port>
class InstalledPort {
 public:
  std::shared_ptr<const Port> get() const {
    std::lock_guard<std::mutex> guard(_lock);
    return _current;
  }
  // Null restores the default; answers the previous port.
  std::shared_ptr<const Port> install(std::shared_ptr<const Port> port) {
    if (!port) port = std::make_shared<Port>();
    std::lock_guard<std::mutex> guard(_lock);
    _current.swap(port);
    return port;
  }

 private:
  mutable std::mutex _lock;
  std::shared_ptr<const Port> _current = std::make_shared<Port>();
};

}  // namespace vantrel
