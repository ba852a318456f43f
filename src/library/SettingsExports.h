#pragma once
// The settings exports: each hands its values to the single connection object, whose
// setters compare first (an equal value changes nothing, a changed connection setting
// restarts the session, a changed user name or password resets it for a new login).
// The exports themselves keep no state. Declared in include/velqor_alerts.h.
#include <cstddef>
#include <string>

// The longest text a settings export takes (user names, passwords, hosts, locations). A
// call with a longer one changes none of its settings and says so in the debug window.
inline constexpr size_t kMaxSettingText = 4096;

// VQ_SetVendorID's work, also run at start-up: null sets "DLL", any other text as given.
void ApplyVendorId(const char* vendorId);
