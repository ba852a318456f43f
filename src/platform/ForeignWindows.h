#pragma once
// Native windows that another program made, named by their window id.
#include <cstdint>

// Whether `id` names a window that exists on the display the application talks to. Only
// the X11 (xcb) platform can tell; on any other platform the answer is true and the
// platform's own support for foreign windows decides.
bool ForeignWindowExists(uintptr_t id);
