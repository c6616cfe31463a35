#pragma once
// The prompts installed now: the message boxes, pickers and modal runs a
// feature shows through them, which a provider (or a test) may replace
// after the feature is built; the window answers it.
namespace vantrel {

class ShellPrompts;

class PromptsSource {
 public:
  virtual ~PromptsSource() = default;
  virtual ShellPrompts& prompts() const = 0;
};

}  // namespace vantrel
