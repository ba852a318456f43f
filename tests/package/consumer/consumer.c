/* A C host that links the installed library at build time (no dlopen of it) and shows one
 * top-level alert window fed by the alert server at argv[1]. Prints the header's version,
 * then "alert SYMBOL" for the first alert that reaches the each-alert callback; exit code
 * 0 when one came within 20 seconds. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "velqor_alerts.h"

typedef int (*TIteration)(void* context, int mayBlock);

static int gAlerts = 0;
static char gSymbol[64];

static void EachAlert(void) {
  const char* symbol = VQ_GetCallbackAlertSymbol();
  if (gAlerts++ == 0 && symbol) snprintf(gSymbol, sizeof gSymbol, "%s", symbol);
}

static double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s HOST:PORT\n", argv[0]);
    return 2;
  }
  printf("version %d.%d.%d\n", VELQOR_ALERTS_VERSION_MAJOR, VELQOR_ALERTS_VERSION_MINOR,
         VELQOR_ALERTS_VERSION_PATCH);
  VQ_SetTcpIpServerAddress(argv[1]);
  VQ_SetEachAlertCallback(EachAlert);
  VQ_HWND window = VQ_CreateAlertWindow(0);
  if (!window) {
    fprintf(stderr, "no alert window\n");
    return 1;
  }
  VQ_SetWindowPosition(window, 0, 0, 480, 320);
  VQ_SetUsernameAndPassword("consumer", "consumer-password");

  /* The library's own QApplication runs on GLib's default main context: pump that. */
  void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  TIteration iterate = glib ? (TIteration)dlsym(glib, "g_main_context_iteration") : NULL;
  if (!iterate) {
    fprintf(stderr, "no GLib main context\n");
    return 1;
  }
  const struct timespec pause = {0, 2000000};
  const double deadline = Seconds() + 20;
  while (!gAlerts && Seconds() < deadline) {
    while (iterate(NULL, 0)) {
    }
    nanosleep(&pause, NULL);
  }
  VQ_ReleaseWindow(window);
  if (!gAlerts) {
    fprintf(stderr, "no alert within 20 seconds\n");
    return 1;
  }
  printf("alert %s\n", gSymbol);
  return 0;
}
