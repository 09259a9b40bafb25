#pragma once
// Links chain nodes one after the other: each node's Output becomes the next node, in the
// order given (every link drops the neighbours' old links on both sides).

#include <initializer_list>

class TMMDSPComponent;

void LinkInOrder(std::initializer_list<TMMDSPComponent*> Nodes);
