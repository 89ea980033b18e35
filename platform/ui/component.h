// The class library's component: a named object with an owner that frees it.
//
// A component created with an owner is freed by that owner, the last created first; freeing a
// component earlier takes it off its owner's list. The loading state stands for the form
// reader: between `BeginLoading` and `EndLoading` property setters store their values without
// laying anything out, and `Loaded` runs once at the end for the component and all it owns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class TComponent {
 public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return owner_; }
  const std::vector<TComponent*>& Components() const { return components_; }
  std::string Name;   // code page 1251
  int32_t Tag = 0;

  bool Loading() const { return loading_; }
  // In a form designer; the program never is, tests may say so.
  bool Designing() const { return designing_; }
  void SetDesigning(bool designing) { designing_ = designing; }
  // Enters the loading state for this component and every one it owns.
  void BeginLoading();
  // Leaves the loading state and calls `Loaded` on each, owner first.
  void EndLoading();

 protected:
  virtual void Loaded() {}

 private:
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponent* owner_;
  std::vector<TComponent*> components_;   // owned, in creation order
  bool loading_ = false;
  bool designing_ = false;
};

}  // namespace ui
