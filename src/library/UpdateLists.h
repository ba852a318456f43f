#pragma once
// The symbol-list exports: they check and normalise the host's arguments and hand the work
// to the list controllers and the delete-all object (alert_data/SymbolLists.h) and to the
// export layer's one list-of-lists subscriber (alert_data/ListOfListsReal.h). Declared in
// include/velqor_alerts.h.
//
// The list-of-lists buffer that VQ_ReadListOfLists hands out (VQ_ListPair entries ended by
// a pair of two zeros, names never null) stays readable, names included, until the next
// VQ_ReadListOfLists or the library's shut-down, even when a later request or delivery has
// made another buffer current.
#include <string>

// Removes the bytes up to and including the blank (0x20) from both ends and upper-cases
// "a" to "z"; null reads as empty.
std::string NormalizeSymbol(const char* text);

// Module shut-down: frees the list-of-lists buffers and the subscriber.
void StopUpdateLists();
