#include "domain/bars.h"

#include <ostream>

namespace vantrel {

std::ostream& operator<<(std::ostream& out, const BarText& text) {
  return out << text.view();
}

}  // namespace vantrel
