#pragma once
// The window exports (declared in include/velqor_alerts.h): the library's windows inside
// host windows, their configuration, the host callbacks of their grids, and the getters
// the host reads inside a callback. Each export looks its window up in the registry
// (library/WindowRegistry.h) and does nothing for an unknown or released handle.

// Module start-up: the empty registry, empty callback slots. Shut-down: frees every window
// still open, empties the shared result text and the last custom-menu caption.
void StartWindowControl();
void StopWindowControl();
