/* A C host without Qt that pumps GLib's default main context and uses the data side: it
 * sets the server and a user, makes an alert window without a parent and asks for the
 * list of lists. Twice, before its own first call and once the library runs, a second
 * thread calls every function of the header while the host waits for it; those calls
 * must change nothing and give each function's neutral value.
 *
 *   vq_data_side_host LIBRARY SERVER_ADDRESS
 *   -> "window made", then "list ID NAME" for each list delivered
 *
 * Exit code 0 when the lists arrived and nothing went wrong; otherwise a message on
 * stderr. It runs as well without a display as with one. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "AlertsLibrary.h"

typedef int (*TIteration)(void* context, int mayBlock);

static TLibraryExports vq;
static int gListsArrived = 0;
static int gThreadCallbackRan = 0;

static void ListsArrived(void) { gListsArrived = 1; }
static void ThreadCallback(void) { gThreadCallbackRan = 1; }

static long long NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* Pumps the main context until *done or `ms` milliseconds passed. */
static void PumpUntil(TIteration iterate, const int* done, int ms) {
  const struct timespec pause = {0, 2000000};
  const long long end = NowMs() + ms;
  while ((!done || !*done) && NowMs() < end) {
    while (iterate(NULL, 0)) {
    }
    nanosleep(&pause, NULL);
  }
}

struct TThreadCalls {
  VQ_HWND window; /* the host's window, 0 before it has one */
  int notNeutral;
};

#define EXPECT_NEUTRAL(call, neutral)                                         \
  do {                                                                        \
    if (!(neutral)) {                                                         \
      fprintf(stderr, "from a second thread %s was not neutral\n", #call);   \
      ++calls->notNeutral;                                                    \
    }                                                                         \
  } while (0)

static int IsEmptyText(const char* text) { return text && !*text; }

/* Every export, with arguments that would change the host's window, settings and lists. */
static void* CallEveryExport(void* argument) {
  struct TThreadCalls* calls = argument;
  const VQ_HWND w = calls->window;
  EXPECT_NEUTRAL(CreateAlertWindow, vq.CreateAlertWindow(0) == 0);
  EXPECT_NEUTRAL(CreateStatusWindow, vq.CreateStatusWindow(0) == 0);
  vq.SetWindowPosition(w, 5, 5, 50, 50);
  EXPECT_NEUTRAL(GetDataConfig, IsEmptyText(vq.GetDataConfig(w)));
  EXPECT_NEUTRAL(GetWindowConfig, IsEmptyText(vq.GetWindowConfig(w)));
  EXPECT_NEUTRAL(GetWindowName, IsEmptyText(vq.GetWindowName(w)));
  vq.SetDataConfig(w, "Sh_NHP=ON");
  vq.SetWindowConfig(w, "A,1,10");
  vq.AddCustomMenuItem(w, "From a thread", 9);
  vq.SetCustomMenuCallback(ThreadCallback);
  vq.SimulateMenuClick(w, "\"From a thread\"");
  vq.SetAlertSelectedCallback(ThreadCallback);
  vq.SetEachAlertCallback(ThreadCallback);
  vq.SetWindowNameCallback(ThreadCallback);
  EXPECT_NEUTRAL(GetCallbackWindow, vq.GetCallbackWindow() == 0);
  EXPECT_NEUTRAL(GetCallbackMenuCaption, IsEmptyText(vq.GetCallbackMenuCaption()));
  EXPECT_NEUTRAL(GetCallbackMenuId, vq.GetCallbackMenuId() == 0);
  EXPECT_NEUTRAL(GetCallbackAlertSymbol, vq.GetCallbackAlertSymbol() == NULL);
  EXPECT_NEUTRAL(GetCallbackAlertType, vq.GetCallbackAlertType() == NULL);
  EXPECT_NEUTRAL(GetCallbackAlertTimeStamp, vq.GetCallbackAlertTimeStamp() == 0);
  EXPECT_NEUTRAL(GetCallbackAlertDescription, vq.GetCallbackAlertDescription() == NULL);
  EXPECT_NEUTRAL(GetCallbackAlertQuality, vq.GetCallbackAlertQuality() == 0.0);
  EXPECT_NEUTRAL(GetCallbackAlertRelVol, vq.GetCallbackAlertRelVol() == 0.0);
  vq.SetUsernameAndPassword("thread-user", "thread-secret");
  vq.SetVendorID("THREAD");
  vq.SetTcpIpServerAddress("192.0.2.1:1");
  vq.SetSocksProxyInformation("192.0.2.1", 5, 1080, "", "");
  vq.SetHttpProxyInformation("", "", "192.0.2.1", 3128);
  vq.SetHelpURL("");
  vq.SetReplacementSamplesURL("");
  vq.Reset();
  vq.Connect();
  vq.Disconnect();
  vq.SetDebugInformation("from a thread");
  vq.SetListName(8, "Thread", 1);
  vq.AddSymbolToList(8, "THR");
  vq.DeleteSymbolFromList(7, "ABC");
  vq.DeleteList(7);
  vq.DeleteAllLists();
  vq.ClearTempList();
  vq.AddToTempList("THR");
  vq.SendTempList(7);
  vq.SetListOfListsCallback(NULL);
  vq.RequestListOfLists();
  EXPECT_NEUTRAL(ReadListOfLists, vq.ReadListOfLists() == NULL);
  vq.ReleaseWindow(w); /* last: the host goes on with its window */
  return NULL;
}

static int CallEveryExportFromAThread(VQ_HWND window) {
  struct TThreadCalls calls = {window, 0};
  pthread_t thread;
  if (pthread_create(&thread, NULL, CallEveryExport, &calls) != 0) {
    fprintf(stderr, "no thread\n");
    return 1;
  }
  pthread_join(thread, NULL);
  return calls.notNeutral;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s LIBRARY SERVER_ADDRESS\n", argv[0]);
    return 2;
  }
  void* library = LoadAlertsLibraryOrReport(argv[1], &vq);
  if (!library) return 2;
  int failures = CallEveryExportFromAThread(0);

  /* The first call on this thread makes the library's application. */
  vq.SetTcpIpServerAddress(argv[2]);
  vq.SetListOfListsCallback(ListsArrived);
  const VQ_HWND window = vq.CreateAlertWindow(0);
  if (window) printf("window made\n");
  vq.SetUsernameAndPassword("data-side", "data-side-secret");
  void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  TIteration iterate = glib ? (TIteration)dlsym(glib, "g_main_context_iteration") : NULL;
  if (!iterate) {
    fprintf(stderr, "no GLib main context\n");
    return 1;
  }
  PumpUntil(iterate, NULL, 200);

  failures += CallEveryExportFromAThread(window);
  PumpUntil(iterate, NULL, 200);
  if (gThreadCallbackRan) fprintf(stderr, "a callback set from the second thread ran\n");
  if (window && IsEmptyText(vq.GetWindowConfig(window))) {
    fprintf(stderr, "the window is gone\n");
    ++failures;
  }

  vq.RequestListOfLists();
  PumpUntil(iterate, &gListsArrived, 20000);
  if (!gListsArrived) {
    fprintf(stderr, "no list of lists arrived\n");
    ++failures;
  }
  for (const VQ_ListPair* pair = vq.ReadListOfLists(); pair && pair->name; ++pair)
    printf("list %d %s\n", (int)pair->id, pair->name);
  fflush(stdout);

  vq.ReleaseWindow(window);
  PumpUntil(iterate, NULL, 200);
  UnloadAlertsLibrary(library, &vq);
  return failures || gThreadCallbackRan ? 1 : 0;
}
