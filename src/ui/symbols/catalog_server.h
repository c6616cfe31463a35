#pragma once
// What the symbol catalog reads of the data server it syncs from: the API
// base selected now, which changes as the user switches servers. The main
// window answers it. Any thread.
#include <string>

namespace vantrel {

class CatalogServer {
 public:
  virtual ~CatalogServer() = default;
  virtual std::string api_base_url() const = 0;
};

}  // namespace vantrel
