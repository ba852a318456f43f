/* Velqor alerts: the C interface of libvelqor_alerts.
 *
 * Threads and the loop: one thread, the host's GUI thread, loads the library, makes every
 * call and runs a Qt or GLib main loop (a Qt built with GLib, as Debian's, runs on GLib's
 * default main context); the library has no threads of its own and does all its work,
 * callbacks included, on turns of that loop. Calls never wait for the network: it is served, and most effects
 * of a call show, on later turns (a menu command that opens a dialog returns when the
 * dialog closes; the loop keeps running inside it).
 *
 * The GUI thread is the thread of the application object (see below); before there is
 * one, the process's main thread, the only one on which the library makes its own. A call
 * from any other thread does nothing and returns the function's neutral value: 0 for
 * windows, numbers and ids, an empty text for the configuration, name and menu-caption
 * getters, a null pointer for the alert texts and VQ_ReadListOfLists. Qt's warning output
 * (stderr unless the host installed a message handler) names the function the first time.
 *
 * Application object: when the host already has a QCoreApplication at load time the
 * library starts at once; otherwise the first call of any function below creates a
 * QApplication and starts it. A Qt host therefore makes its QApplication before its first
 * call (first thing in main when it links the library at build time): a call before it
 * makes the library's own, and Qt does not support a second application object. Windows
 * need a QApplication: a host whose application object is only a QGuiApplication or a
 * QCoreApplication gets 0 from the two create functions (the reason goes once to Qt's
 * warning output) and everything else works. The library shuts down once: when the
 * host's application object goes away or when the library is unloaded, whichever comes
 * first.
 *
 * Without a display: the QApplication the library makes never ends the host for want of
 * one. Qt is asked for the platforms of QT_QPA_PLATFORM or, when that is unset, those of
 * the session (xcb with DISPLAY, wayland with WAYLAND_DISPLAY), then for offscreen. When
 * none but offscreen starts, the library runs headless and Qt's warning output says so
 * once: settings, logins, alerts and their callbacks, configurations and symbol lists all
 * work; windows are made (parent 0 or a Qt parent) but never shown.
 *
 * Texts are zero-terminated 8-bit strings, shown in windows as Latin-1 and sent to the
 * server byte for byte; a null text pointer reads as an empty text. Integers are 32-bit,
 * floating-point results 64-bit. No function returns an error code and none lets a failure
 * escape into the host.
 *
 * Reports: what the library cannot use (a text it cannot read or that is too long, a
 * window position out of range, a bad reply from the server, a failure caught inside a
 * command) goes to its debug window, a top-level window titled "Velqor Debug Window" that
 * shows itself at every report, taking in the reports of 250 ms at once. Closing it only
 * hides it; the next report shows it again, minimised. It keeps the newest 2000 lines. The
 * state of the connection, failed logins and alert polls included, shows in status
 * windows instead.
 *
 * Callbacks are parameterless functions, one slot of each kind for the whole library. They
 * are called on the GUI thread while the library handles an event of the loop (or, for a
 * custom menu item, inside VQ_SimulateMenuClick). Inside a callback the host may call any
 * function of this header, VQ_ReleaseWindow of the very window that called back and the
 * settings functions included; it must not unload the library there.
 */
#ifndef VELQOR_ALERTS_H
#define VELQOR_ALERTS_H

/* The version of this header, and of the library and package built with it. A new MAJOR
 * changes the library's SONAME; MINOR and PATCH releases keep every existing export. */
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

/* An alert window inside `parent`, shown at once; its native window id (the handle for
 * every other window function), or 0 when it could not be made (no QApplication, a
 * parent that is no window, or a foreign parent where the platform has no foreign
 * windows: only X11 has them). An X11 host flushes a window it made (XSync) before it
 * hands over the id: until then the X server does not know it, the parent counts as no
 * window, and the reason goes once to Qt's warning output. The new
 * window registers with the server and shows alerts from a later turn on; it starts with
 * the data configuration "O=1fffffffffffffffffffffff0_3d_0&WN=High+Speed+Test" and the
 * window configuration "B,8,7,51,2,76,1,40,9,45,3,45,4,176,8,33,6,42,0,2". Place it with
 * VQ_SetWindowPosition; release it with VQ_ReleaseWindow. */
VQ_API VQ_HWND VQ_CreateAlertWindow(VQ_HWND parent);
/* A connection-status window (a light and the last status text) inside `parent`, shown
 * at once; its native window id, or 0 as for VQ_CreateAlertWindow. */
VQ_API VQ_HWND VQ_CreateStatusWindow(VQ_HWND parent);
/* Frees the window and everything in it; an alert window is removed from the server on a
 * later turn. The handle is unknown from then on. Allowed inside that window's own
 * callbacks: no callback follows from it. */
VQ_API void VQ_ReleaseWindow(VQ_HWND window);
/* Moves and sizes the window in one step, in the parent's client coordinates (for a
 * top-level window: the screen's). Alert and status windows alike. */
VQ_API void VQ_SetWindowPosition(VQ_HWND window, int32_t left, int32_t top, int32_t width,
                                 int32_t height);

/* The three getters below return a pointer into one library-owned text that the next call
 * of any of them replaces. It is never null, and a pointer once returned stays readable
 * until the library is unloaded. */
/* The alert window's data configuration: the "&"-joined alert configuration registered
 * with the server; after the server's answer, the server's short form of it. */
VQ_API const char* VQ_GetDataConfig(VQ_HWND window);
/* The alert window's layout in the "C" form (see VQ_SetWindowConfig). A host that keeps
 * its layouts reads this after changes and hands it back when it makes the window again:
 * the library stores nothing itself. */
VQ_API const char* VQ_GetWindowConfig(VQ_HWND window);
/* The alert window's name as the server gave it, with the history state in front while
 * the window shows history; "" until the server has answered. */
VQ_API const char* VQ_GetWindowName(VQ_HWND window);
/* Sets the alert window's data configuration. Everything up to a first "?" is dropped
 * (so a viewing location followed by a configuration is taken); a text that still holds a
 * "?", or that is empty then, changes nothing. A new configuration registers the window
 * again on a later turn, and the window goes back to live alerts. */
VQ_API void VQ_SetDataConfig(VQ_HWND window, const char* config);
/* Sets the alert window's layout from an "A", "B" or "C" text and lays it out again at
 * once. A text that cannot be read changes nothing (reported to the debug window); one
 * with a direction outside 0 to 3 is ignored altogether. */
VQ_API void VQ_SetWindowConfig(VQ_HWND window, const char* config);
/* Clicks the popup-menu item at `path`, its captions from the top level down. The menu:
 * Clear, Configure..., Collaborate..., History (RealTime, More, Time Frame..., Save
 * Contents...), Columns (Rows while alerts are columns), Direction (Up, Down, Left,
 * Right), Colors (the server's formatting sets), Show All Panels, then the custom items in
 * the order added.
 * - The path is split at commas and at blanks (blanks around a comma belong to it; an
 *   empty step, as between two commas, is skipped). A caption that holds a blank or a
 *   comma, or begins with a double quote, is written in double quotes, a double quote
 *   inside it twice: "Direction,Left", "History,\"Time Frame...\"", and for a custom item
 *   "Show in Status Bar" the path "\"Show in Status Bar\"" (unquoted it is four steps).
 * - Each step is compared with the captions one level down, letter case ignored and the
 *   "&" hot-key markers removed from both (an "&" is dropped and the character after it
 *   kept, so "&&" is one "&"); the first item that matches is taken.
 * - The item is clicked when every step matched, no items hang below it and it is
 *   enabled; otherwise nothing happens, without a report. It acts on its state from the
 *   last opening of its submenu: the items under Columns have no captions, so no path
 *   reaches them, until the user has opened that submenu once, and Colors is empty until
 *   the menu has been opened once. A path longer than 4102 bytes (more than any item's
 *   path can be) is not read, reported to the debug window.
 * A custom item calls back before this returns; a command that opens a dialog returns
 * when the dialog is closed. */
VQ_API void VQ_SimulateMenuClick(VQ_HWND window, const char* path);
/* Appends an item with `caption` to the end of the window's popup menu (after Show All
 * Panels and the custom items added before; the same caption or id may come twice, and
 * items are never removed). An "&" in the caption marks the next character as the item's
 * hot key ("&&" shows one "&"). Choosing it, or clicking it by VQ_SimulateMenuClick, calls
 * the custom-menu callback, where VQ_GetCallbackMenuCaption gives `caption` and
 * VQ_GetCallbackMenuId `id`. A caption longer than 1024 bytes adds no item (reported to
 * the debug window). */
VQ_API void VQ_AddCustomMenuItem(VQ_HWND window, const char* caption, int32_t id);

/* ---- callbacks: one slot of each kind for the whole library; null empties it -----------
 * Each setter replaces its slot; it takes effect with the next event. While a slot is
 * empty its events pass without a trace: the getters keep describing the last callback. */

/* A custom item of a window's popup menu was chosen. Inside: VQ_GetCallbackWindow,
 * VQ_GetCallbackMenuCaption, VQ_GetCallbackMenuId. */
VQ_API void VQ_SetCustomMenuCallback(VQ_Callback callback);
/* The user double-clicked an alert of a window. Inside: VQ_GetCallbackWindow and the
 * VQ_GetCallbackAlert... getters, which describe that alert. */
VQ_API void VQ_SetAlertSelectedCallback(VQ_Callback callback);
/* Once for every alert that arrives in a window, oldest first, as the window takes it in
 * (live alerts in a live window, history in a window showing history). Inside: as for the
 * alert-selected callback. */
VQ_API void VQ_SetEachAlertCallback(VQ_Callback callback);
/* A window's name changed (the server named it, or history started or ended). Inside:
 * VQ_GetWindowName(VQ_GetCallbackWindow()) gives the new name. */
VQ_API void VQ_SetWindowNameCallback(VQ_Callback callback);

/* ---- getters: the window that called back last and its current alert ------------------
 * Meant for use inside a callback; after it they go on describing it until the next one.
 * Before any callback, or once that window is released: window 0, texts null, numbers 0.
 * The alert texts stay valid until that window's next alert event or its release. */
/* The window of the callback that runs or ran last. */
VQ_API VQ_HWND VQ_GetCallbackWindow(void);
/* The last custom item chosen: "" and 0 before the first; valid until the next one. */
VQ_API const char* VQ_GetCallbackMenuCaption(void);
VQ_API int32_t VQ_GetCallbackMenuId(void);
/* The alert of the last each-alert or alert-selected callback: its symbol, alert type
 * code, time, description text, quality and relative volume. */
VQ_API const char* VQ_GetCallbackAlertSymbol(void);
VQ_API const char* VQ_GetCallbackAlertType(void);
VQ_API int32_t VQ_GetCallbackAlertTimeStamp(void); /* Unix seconds */
VQ_API const char* VQ_GetCallbackAlertDescription(void);
VQ_API double VQ_GetCallbackAlertQuality(void); /* NaN when the alert has none */
VQ_API double VQ_GetCallbackAlertRelVol(void);  /* NaN when the alert has none */

/* ---- settings -------------------------------------------------------------------------
 * Settings live in memory only (the library reads no file). A value equal to the stored
 * one changes nothing; a changed connection setting (server, vendor id, proxies) drops
 * the session, and a new one to the settings of that moment opens on a later turn. Open
 * windows register again on it by themselves. One call restarts once for each setting it
 * changes. */

/* A changed user name or password starts a new login on a new session. Without a user
 * name the library connects but never logs in, and no alerts arrive. */
VQ_API void VQ_SetUsernameAndPassword(const char* username, const char* password);
/* Null sets "DLL"; an empty text sets an empty id. */
VQ_API void VQ_SetVendorID(const char* vendorId);
/* The alert server: a host name or address, optionally followed by ":" and a port (8888
 * when none is given). Names are looked up without blocking. */
VQ_API void VQ_SetTcpIpServerAddress(const char* address);
/* The SOCKS proxy for the session: `level` 4 or 5 uses it (SOCKS 5 with the user name
 * and password when one is given); any other level means no SOCKS proxy. The library uses
 * only the proxies set here, never one from the environment. */
VQ_API void VQ_SetSocksProxyInformation(const char* host, int32_t level, int32_t port,
                                        const char* username, const char* password);
/* Stores the HTTP proxy for the library's HTTP requests (the HTTP tunnel and "HTTP://"
 * fetches). Like any connection setting, a changed value restarts the session. */
VQ_API void VQ_SetHttpProxyInformation(const char* username, const char* password,
                                       const char* host, int32_t port);
/* Non-empty: help on with this location; null or empty: help off, the location kept. */
VQ_API void VQ_SetHelpURL(const char* url);
/* Null or empty clears the location. */
VQ_API void VQ_SetReplacementSamplesURL(const char* url);
/* A new login on a new session. */
VQ_API void VQ_Reset(void);
/* Accepted and without effect: the session follows the settings alone (it connects at
 * load and after every change, and reconnects after failures by itself). */
VQ_API void VQ_Connect(void);
/* Accepted and without effect, like VQ_Connect: it does not close the session. */
VQ_API void VQ_Disconnect(void);
/* Accepted and without effect: every argument is ignored. */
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
