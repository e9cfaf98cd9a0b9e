#pragma once

#include "engine/core/Component.h"

namespace engine {

// A subtree that the UI draws after the rest of the tree, in ascending
// sorting order (ties in tree order), so it covers what was made after it:
// the end screen over floating texts that pop up later. An order of 0 or
// below draws in place, like a plain object. Inside a sorted subtree, nested
// canvases draw in place.
class Canvas : public Component {
  public:
    explicit Canvas(int sortingOrder = 0) : sortingOrder_(sortingOrder) {}

    int SortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order) { sortingOrder_ = order; }

  private:
    int sortingOrder_ = 0;
};

}  // namespace engine
