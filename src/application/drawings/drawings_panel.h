#pragma once
// What the drawings sync plans read of an open chart panel. A call that
// throws counts as failed; each plan says what a failure means to it.
#include <string>
#include <vector>

namespace vantrel {

class DrawingsPanel {
 public:
  virtual ~DrawingsPanel() = default;
  virtual std::string symbol() const = 0;
  virtual std::string timeframe() const = 0;
  virtual bool sync_tools_enabled() const { return true; }
};

// Open panels in slot order: a panel's position is its owner index.
using DrawingsPanels = std::vector<const DrawingsPanel*>;

}  // namespace vantrel
