#pragma once
// The slot of the chart the user last worked in, which a replay takes as its
// master when it is not told one; the drawings answer it in the program.
namespace vantrel {

class LastUsedPanel {
 public:
  virtual ~LastUsedPanel() = default;
  // -1: none.
  virtual int last_interacted_panel_idx() const = 0;
};

}  // namespace vantrel
