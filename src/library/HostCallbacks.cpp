/*
 * Keeps one static set of host callbacks for the whole library.
 */
#include "library/HostCallbacks.h"

namespace {

THostCallbacks gHostCallbacks;

}  // namespace

THostCallbacks& HostCallbacks() { return gHostCallbacks; }
