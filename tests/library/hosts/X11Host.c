/* A host without Qt: it makes an X11 window, loads the library with dlopen, asks for an
 * alert window inside its window and pumps GLib's default main context, the loop that
 * drives Qt on this platform. Exit code 0 when the library's native window is a child of
 * the host's window and follows VQ_SetWindowPosition, a parent not yet flushed gives 0 and
 * then, flushed, a window, and both create functions give 0 for a parent that is no
 * window; otherwise a message on stderr. */
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdio.h>
#include <time.h>

#include "AlertsLibrary.h"

typedef int (*TIteration)(void* context, int mayBlock);

/* Pumps the main context for about `ms` milliseconds. */
static void Pump(TIteration iterate, Display* display, int ms) {
  struct timespec start, now, pause = {0, 2000000};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    while (iterate(NULL, 0)) {
    }
    XSync(display, False);
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 >= ms) return;
    nanosleep(&pause, NULL);
  }
}

/* A window the host made but did not flush is unknown to the X server: no window inside it
 * (the reason goes to stderr); once flushed, it takes one. */
static int CountUnflushedParentFailures(TLibraryExports* vq, Display* display) {
  Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
  int failures = 0;
  VQ_HWND early = vq->CreateAlertWindow((VQ_HWND)parent);
  if (early) {
    fprintf(stderr, "window 0x%lx made inside the unflushed parent 0x%lx\n", (unsigned long)early,
            (unsigned long)parent);
    vq->ReleaseWindow(early);
    ++failures;
  }
  XSync(display, False);
  VQ_HWND flushed = vq->CreateAlertWindow((VQ_HWND)parent);
  if (!flushed) {
    fprintf(stderr, "no window inside the flushed parent 0x%lx\n", (unsigned long)parent);
    ++failures;
  }
  vq->ReleaseWindow(flushed);
  XDestroyWindow(display, parent);
  XSync(display, False);
  return failures;
}

/* Parents that are no window: an id nothing made, and a window the host destroyed. */
static int CountWindowsInMissingParents(TLibraryExports* vq, Display* display) {
  Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(display, gone);
  XSync(display, False);
  const VQ_HWND missing[] = {(VQ_HWND)0xdeadbeef, (VQ_HWND)gone};
  int made = 0;
  for (size_t i = 0; i < sizeof missing / sizeof missing[0]; ++i) {
    const VQ_HWND windows[] = {vq->CreateAlertWindow(missing[i]), vq->CreateStatusWindow(missing[i])};
    for (size_t k = 0; k < 2; ++k) {
      if (!windows[k]) continue;
      fprintf(stderr, "window 0x%lx made inside the missing parent 0x%lx\n", (unsigned long)windows[k],
              (unsigned long)missing[i]);
      vq->ReleaseWindow(windows[k]);
      ++made;
    }
  }
  return made;
}

static Window ParentOf(Display* display, Window window) {
  Window root = 0, parent = 0, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  if (children) XFree(children);
  return parent;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s LIBRARY [SERVER_ADDRESS]\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no X display\n");
    return 2;
  }
  Window hostWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
  XMapWindow(display, hostWindow);
  XSync(display, False);

  TLibraryExports vq;
  void* library = LoadAlertsLibraryOrReport(argv[1], &vq);
  if (!library) return 2;
  if (argc > 2) vq.SetTcpIpServerAddress(argv[2]);

  /* The first export made the library's QApplication, which brought GLib in. */
  VQ_HWND form = vq.CreateAlertWindow((VQ_HWND)hostWindow);
  void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  TIteration iterate = glib ? (TIteration)dlsym(glib, "g_main_context_iteration") : NULL;
  if (!form || !iterate) {
    fprintf(stderr, "no window (%lu) or no GLib main context\n", (unsigned long)form);
    return 1;
  }
  vq.SetWindowPosition(form, 15, 25, 320, 240);
  Pump(iterate, display, 1500);

  int failures = 0;
  Window parent = ParentOf(display, (Window)form);
  if (parent != hostWindow) {
    fprintf(stderr, "parent of 0x%lx is 0x%lx, not the host's 0x%lx\n", (unsigned long)form,
            (unsigned long)parent, (unsigned long)hostWindow);
    ++failures;
  }
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, (Window)form, &attributes) || attributes.x != 15 || attributes.y != 25 ||
      attributes.width != 320 || attributes.height != 240 || attributes.map_state != IsViewable) {
    fprintf(stderr, "geometry %d,%d %dx%d, map state %d\n", attributes.x, attributes.y, attributes.width,
            attributes.height, attributes.map_state);
    ++failures;
  }

  failures += CountUnflushedParentFailures(&vq, display);
  failures += CountWindowsInMissingParents(&vq, display);

  vq.ReleaseWindow(form);
  Pump(iterate, display, 300);
  UnloadAlertsLibrary(library, &vq);
  XDestroyWindow(display, hostWindow);
  XCloseDisplay(display);
  if (!failures) printf("embedded\n");
  return failures ? 1 : 0;
}
