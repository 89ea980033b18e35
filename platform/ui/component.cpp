#include "platform/ui/component.h"

#include <algorithm>

namespace ui {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) {
    owner_->InsertComponent(this);
    loading_ = owner_->loading_;
  }
}

TComponent::~TComponent() {
  while (!components_.empty()) delete components_.back();   // each takes itself off the list
  if (owner_) owner_->RemoveComponent(this);
}

void TComponent::InsertComponent(TComponent* component) { components_.push_back(component); }

void TComponent::RemoveComponent(TComponent* component) {
  components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
}

void TComponent::BeginLoading() {
  loading_ = true;
  for (TComponent* c : components_) c->BeginLoading();
}

void TComponent::EndLoading() {
  loading_ = false;
  Loaded();
  // `Loaded` may create or free components: walk a copy and skip those freed meanwhile.
  const std::vector<TComponent*> owned = components_;
  for (TComponent* c : owned)
    if (std::find(components_.begin(), components_.end(), c) != components_.end()) c->EndLoading();
}

}  // namespace ui
