#pragma once
// The chart's render gate: while the panel is hidden all paint work is held.
// A part asks before it renders; held, it leaves the render to the resume,
// which renders once what was asked for meanwhile.

namespace vantrel::charting {

class ChartRenderGate {
 public:
  bool suspended() const { return suspended_; }
  // True while suspended: the render waits and the resume does it.
  bool defer() {
    if (!suspended_) return false;
    dirty_ = true;
    return true;
  }
  void set_suspended(bool suspended) { suspended_ = suspended; }
  // Some render waited since the gate closed.
  void mark_dirty() { dirty_ = true; }
  bool dirty() const { return dirty_; }
  // Whether some render waited; the gate forgets it.
  bool take_dirty() {
    const bool was = dirty_;
    dirty_ = false;
    return was;
  }

 private:
  bool suspended_ = false;
  bool dirty_ = false;
};

}  // namespace vantrel::charting
