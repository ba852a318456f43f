/* A host without Qt that pumps only GLib's default main context (the loop that drives Qt
 * on this platform) while it keeps changing settings: each password change starts a new
 * login, each HTTP-proxy change a new session. It prints its resident memory at a
 * reference moment and at the end:
 *
 *   GLibSettingsHost LIBRARY SERVER_ADDRESS SECONDS REFERENCE_SECOND
 *   -> "changes N reference_kb R final_kb F"
 *
 * Exit code 0 when the run could be made; the caller judges the figures. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "AlertsLibrary.h"

typedef int (*TIteration)(void* context, int mayBlock);

static long long NowMs(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

static long ResidentKb(void) {
  long pages = 0, resident = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  if (fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  fclose(statm);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s LIBRARY SERVER_ADDRESS SECONDS REFERENCE_SECOND\n", argv[0]);
    return 2;
  }
  const long long runMs = atoll(argv[3]) * 1000, referenceMs = atoll(argv[4]) * 1000;
  TLibraryExports vq;
  void* library = LoadAlertsLibraryOrReport(argv[1], &vq);
  if (!library) return 2;
  vq.SetTcpIpServerAddress(argv[2]);
  VQ_HWND window = vq.CreateAlertWindow(0);
  void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  TIteration iterate = glib ? (TIteration)dlsym(glib, "g_main_context_iteration") : NULL;
  if (!window || !iterate) {
    fprintf(stderr, "no window (%lu) or no GLib main context\n", (unsigned long)window);
    return 1;
  }
  vq.SetUsernameAndPassword("glib-host", "first");

  const long long start = NowMs();
  long long nextChange = start + 100;
  long changes = 0, referenceKb = 0;
  struct timespec pause = {0, 2000000};
  while (NowMs() - start < runMs) {
    while (iterate(NULL, 0)) {
    }
    if (NowMs() >= nextChange) {
      /* Every change drops the current session from outside any Qt event. */
      if (changes % 2 == 0)
        vq.SetUsernameAndPassword("glib-host", changes % 4 == 0 ? "second" : "first");
      else
        vq.SetHttpProxyInformation("", "", "proxy.invalid", (int32_t)(changes % 4));
      ++changes;
      nextChange += 20;
    }
    if (!referenceKb && NowMs() - start >= referenceMs) referenceKb = ResidentKb();
    nanosleep(&pause, NULL);
  }
  const long finalKb = ResidentKb();
  vq.ReleaseWindow(window);
  for (int i = 0; i < 50; ++i) {
    while (iterate(NULL, 0)) {
    }
    nanosleep(&pause, NULL);
  }
  UnloadAlertsLibrary(library, &vq);
  printf("changes %ld reference_kb %ld final_kb %ld\n", changes, referenceKb, finalKb);
  return 0;
}
