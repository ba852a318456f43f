/* Velqor alerts: the C interface of libvelqor_alerts.
 *
 * A host loads the library on its GUI thread, which must also make every call and run a
 * Qt or GLib main loop. When the host already has a QCoreApplication at load time the
 * library starts at once; otherwise the first call of any function below creates a
 * QApplication and starts it. The library shuts down once: when the host's application
 * object goes away or when the library is unloaded, whichever comes first.
 *
 * Texts are zero-terminated 8-bit strings; a null text pointer reads as an empty text.
 * Integers are 32-bit, floating-point results 64-bit. No function returns an error code
 * and none lets a failure escape into the host.
 */
#ifndef VELQOR_ALERTS_H
#define VELQOR_ALERTS_H

/* The version of this header, and of the library and package built with it. A new MAJOR
 * changes the library's SONAME; MINOR and PATCH releases keep every export as it is. */
#define VELQOR_ALERTS_VERSION_MAJOR 0
#define VELQOR_ALERTS_VERSION_MINOR 1
#define VELQOR_ALERTS_VERSION_PATCH 0

#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define VQ_API __attribute__((visibility("default")))
#else
#define VQ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A native window id: an X11 window, or the winId() of a widget of a Qt host in the same
 * process. 0 as a parent gives a frameless top-level window. */
typedef uintptr_t VQ_HWND;

/* A host callback: no arguments, no result. Inside it the host reads the details through
 * the VQ_GetCallback... getters. */
typedef void (*VQ_Callback)(void);

/* One entry of the list of symbol lists; a list ends with an entry of two zeros. */
typedef struct VQ_ListPair {
  int32_t id;
  const char* name;
} VQ_ListPair;

/* The ordinal of every export. ELF resolves by name; hosts that keep a table by number
 * use these. */
enum VQ_Ordinal {
  VQ_ORDINAL_GetCallbackAlertRelVol = 1,
  VQ_ORDINAL_GetCallbackAlertQuality = 2,
  VQ_ORDINAL_GetCallbackAlertDescription = 3,
  VQ_ORDINAL_GetCallbackAlertTimeStamp = 4,
  VQ_ORDINAL_GetCallbackAlertType = 5,
  VQ_ORDINAL_GetCallbackAlertSymbol = 6,
  VQ_ORDINAL_GetCallbackMenuId = 7,
  VQ_ORDINAL_GetCallbackMenuCaption = 8,
  VQ_ORDINAL_GetCallbackWindow = 9,
  VQ_ORDINAL_SetEachAlertCallback = 10,
  VQ_ORDINAL_SetAlertSelectedCallback = 11,
  VQ_ORDINAL_SetCustomMenuCallback = 12,
  VQ_ORDINAL_AddCustomMenuItem = 13,
  VQ_ORDINAL_SetWindowConfig = 14,
  VQ_ORDINAL_SetDataConfig = 15,
  VQ_ORDINAL_GetWindowConfig = 16,
  VQ_ORDINAL_GetDataConfig = 17,
  VQ_ORDINAL_SetWindowPosition = 18,
  VQ_ORDINAL_ReleaseWindow = 19,
  VQ_ORDINAL_CreateAlertWindow = 20,
  VQ_ORDINAL_CreateStatusWindow = 21,
  VQ_ORDINAL_RequestListOfLists = 22,
  VQ_ORDINAL_SetListOfListsCallback = 23,
  VQ_ORDINAL_ReadListOfLists = 24,
  VQ_ORDINAL_DeleteAllLists = 25,
  VQ_ORDINAL_SendTempList = 26,
  VQ_ORDINAL_AddToTempList = 27,
  VQ_ORDINAL_ClearTempList = 28,
  VQ_ORDINAL_DeleteList = 29,
  VQ_ORDINAL_DeleteSymbolFromList = 30,
  VQ_ORDINAL_AddSymbolToList = 31,
  VQ_ORDINAL_SetListName = 32,
  VQ_ORDINAL_SetWindowNameCallback = 33,
  VQ_ORDINAL_GetWindowName = 34,
  VQ_ORDINAL_SimulateMenuClick = 35,
  VQ_ORDINAL_SetHelpURL = 36,
  VQ_ORDINAL_SetReplacementSamplesURL = 37,
  VQ_ORDINAL_SetVendorID = 38,
  VQ_ORDINAL_SetTcpIpServerAddress = 39,
  VQ_ORDINAL_SetDebugInformation = 40,
  VQ_ORDINAL_SetSocksProxyInformation = 41,
  VQ_ORDINAL_SetHttpProxyInformation = 42,
  VQ_ORDINAL_Reset = 43,
  VQ_ORDINAL_SetUsernameAndPassword = 44,
  VQ_ORDINAL_Disconnect = 45,
  VQ_ORDINAL_Connect = 46
};

/* ---- windows --------------------------------------------------------------------------
 * A window handle that the library did not return, or one already released, makes the
 * text getters return an empty text and every other window function do nothing. A status
 * window's handle works only with VQ_SetWindowPosition and VQ_ReleaseWindow. */

/* An alert window inside `parent`; its native window id, 0 when it could not be made. */
VQ_API VQ_HWND VQ_CreateAlertWindow(VQ_HWND parent);
/* A connection-status window inside `parent`; its native window id, 0 on failure. */
VQ_API VQ_HWND VQ_CreateStatusWindow(VQ_HWND parent);
/* Frees the window. Allowed inside that window's own callbacks: no callback follows. */
VQ_API void VQ_ReleaseWindow(VQ_HWND window);
/* Bounds in the parent's client coordinates. */
VQ_API void VQ_SetWindowPosition(VQ_HWND window, int32_t left, int32_t top, int32_t width,
                                 int32_t height);

/* The three getters below return a pointer into one library-owned text that the next call
 * of any of them replaces. It is never null, and a pointer once returned stays readable
 * until the library is unloaded. */
VQ_API const char* VQ_GetDataConfig(VQ_HWND window);
VQ_API const char* VQ_GetWindowConfig(VQ_HWND window);
VQ_API const char* VQ_GetWindowName(VQ_HWND window);
VQ_API void VQ_SetDataConfig(VQ_HWND window, const char* config);
VQ_API void VQ_SetWindowConfig(VQ_HWND window, const char* config);
/* Clicks the popup-menu item at `path`; a custom item calls back before this returns. */
VQ_API void VQ_SimulateMenuClick(VQ_HWND window, const char* path);
/* Appends a custom item to the window's popup menu. */
VQ_API void VQ_AddCustomMenuItem(VQ_HWND window, const char* caption, int32_t id);

/* ---- callbacks: one slot of each kind for the whole library; null empties it ----------- */
VQ_API void VQ_SetCustomMenuCallback(VQ_Callback callback);
VQ_API void VQ_SetAlertSelectedCallback(VQ_Callback callback);
VQ_API void VQ_SetEachAlertCallback(VQ_Callback callback);
VQ_API void VQ_SetWindowNameCallback(VQ_Callback callback);

/* ---- getters: the window that called back last and its current alert ------------------
 * Before any callback, or once that window is released: window 0, texts null, numbers 0.
 * The alert texts stay valid until that window's next alert event or its release. */
VQ_API VQ_HWND VQ_GetCallbackWindow(void);
/* The last custom item chosen: "" and 0 before the first; valid until the next one. */
VQ_API const char* VQ_GetCallbackMenuCaption(void);
VQ_API int32_t VQ_GetCallbackMenuId(void);
VQ_API const char* VQ_GetCallbackAlertSymbol(void);
VQ_API const char* VQ_GetCallbackAlertType(void);
VQ_API int32_t VQ_GetCallbackAlertTimeStamp(void); /* Unix seconds */
VQ_API const char* VQ_GetCallbackAlertDescription(void);
VQ_API double VQ_GetCallbackAlertQuality(void); /* NaN when the alert has none */
VQ_API double VQ_GetCallbackAlertRelVol(void);  /* NaN when the alert has none */

/* ---- settings -------------------------------------------------------------------------
 * A value equal to the stored one changes nothing; a changed connection setting restarts
 * the session, a changed user name or password starts a new login. Passwords are kept in
 * memory only. */
VQ_API void VQ_SetUsernameAndPassword(const char* username, const char* password);
/* Null sets "DLL"; an empty text sets an empty id. */
VQ_API void VQ_SetVendorID(const char* vendorId);
/* A host name or address, optionally followed by ":" and a port. */
VQ_API void VQ_SetTcpIpServerAddress(const char* address);
/* A level other than 4 or 5 means no SOCKS proxy. */
VQ_API void VQ_SetSocksProxyInformation(const char* host, int32_t level, int32_t port,
                                        const char* username, const char* password);
VQ_API void VQ_SetHttpProxyInformation(const char* username, const char* password,
                                       const char* host, int32_t port);
/* Non-empty: help on with this location; null or empty: help off, the location kept. */
VQ_API void VQ_SetHelpURL(const char* url);
/* Null or empty clears the location. */
VQ_API void VQ_SetReplacementSamplesURL(const char* url);
/* A new login on a new session. */
VQ_API void VQ_Reset(void);
/* Accepted and without effect: the session follows the settings alone. */
VQ_API void VQ_Connect(void);
VQ_API void VQ_Disconnect(void);
VQ_API void VQ_SetDebugInformation(const char* first, ...);

/* ---- symbol lists ----------------------------------------------------------------------
 * Lists are known by positive ids; an id of 0 or below makes every function here do
 * nothing. Symbols are trimmed of blanks and control characters and upper-cased ("a" to
 * "z"); a symbol that is empty then is ignored. Edits reach the server in the background,
 * merged and sent again after failures; they need a user name: edits made while none is
 * set are dropped when they are due. */

/* Names list `listId`; a null name does nothing, an empty one leaves the list unnamed.
 * The name goes with the list's next edit; forceSend other than 0 sends it now. */
VQ_API void VQ_SetListName(int32_t listId, const char* name, int32_t forceSend);
/* Add or remove one symbol; an unnamed list is named "List #" and its id first. */
VQ_API void VQ_AddSymbolToList(int32_t listId, const char* symbol);
VQ_API void VQ_DeleteSymbolFromList(int32_t listId, const char* symbol);
VQ_API void VQ_DeleteList(int32_t listId);
/* Drops every list edit not yet confirmed and deletes all of the user's lists. */
VQ_API void VQ_DeleteAllLists(void);
/* The temporary list: symbols collected in order (duplicates kept) to replace a list's
 * whole content. Sending does not empty it; sending it before any symbol was added
 * empties the list. */
VQ_API void VQ_ClearTempList(void);
VQ_API void VQ_AddToTempList(const char* symbol);
VQ_API void VQ_SendTempList(int32_t listId);

/* The list of lists. VQ_RequestListOfLists asks the server for the user's lists; when
 * they arrive the list-of-lists callback is called, inside which (or at any time after)
 * VQ_ReadListOfLists gives them. Without a user name an empty list arrives before
 * VQ_RequestListOfLists returns. A failed fetch is retried; no callback comes meanwhile.
 */
VQ_API void VQ_SetListOfListsCallback(VQ_Callback callback);
VQ_API void VQ_RequestListOfLists(void);
/* The lists last delivered: VQ_ListPair entries in the server's order, ended by a pair of
 * two zeros; a name is never null (an empty text when the list has none). Null from a
 * VQ_RequestListOfLists until its delivery. The buffer and its names belong to the library
 * and stay readable until the next call of this function or the library's shut-down. */
VQ_API const VQ_ListPair* VQ_ReadListOfLists(void);

#ifdef __cplusplus
}
#endif

#endif /* VELQOR_ALERTS_H */
