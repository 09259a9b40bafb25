/*
 * Sets each node's output to the node after it; the last node's output is not touched.
 */
#include "app/logic/chain_links.h"

#include "engine/dsp_component.h"

void LinkInOrder(std::initializer_list<TMMDSPComponent*> Nodes) {
  TMMDSPComponent* Previous = nullptr;
  for (TMMDSPComponent* Node : Nodes) {
    if (Previous) Previous->SetOutput(Node);
    Previous = Node;
  }
}
