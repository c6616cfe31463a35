#pragma once
// The local peer as the data server of the windows a test builds: the site
// override and the default server point at it for the object's lifetime,
// and the old default comes back afterwards.
#include <string>
#include <utility>

#include "core/config.h"
#include "support/local_peer.h"
#include "support/scoped_env.h"

namespace vantrel::test {

struct PeerDataServer {
  LocalPeer peer;
  // Declared before the override, so the old default is put back after it is gone.
  struct Restore {
    std::string base;
    ~Restore() { (void)config::set_server_default(base); }
  } restore{config::get_server_default()};
  ScopedEnv site{"VANTREL_SITE_BASE_OVERRIDE", peer.base_url()};
  explicit PeerDataServer(LocalPeer::Options options = {}) : peer(std::move(options)) {
    (void)config::set_server_default(peer.base_url());
  }
};

}  // namespace vantrel::test
