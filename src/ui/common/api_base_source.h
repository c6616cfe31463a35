#pragma once
// The data server's API base in force, which every consumer of the data
// server reads at each call; the window answers it, under a lock, since the
// feed and control threads read it too.
#include <string>

namespace vantrel {

class ApiBaseSource {
 public:
  virtual ~ApiBaseSource() = default;
  // Empty: no data server yet.
  virtual std::string api_base_url() const = 0;
};

}  // namespace vantrel
