#pragma once
// The API base of the data server in use, which any thread may read; the
// window answers it as the data servers switch it.
#include <string>

namespace vantrel {

class ApiBase {
 public:
  virtual ~ApiBase() = default;
  virtual std::string api_base_url() const = 0;
};

}  // namespace vantrel
