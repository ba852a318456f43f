#include "library/LibraryThread.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <mutex>
#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

namespace {

// One entry for each export; a name seen already is not reported again. Only calls from
// a wrong thread take the lock, so the library's own thread never waits for it.
constexpr size_t kExportCount = 46;
std::mutex gReportedLock;
std::array<const char*, kExportCount> gReported{};
size_t gReportedCount = 0;

bool FirstMisplacedCallOf(const char* exportName) {
  std::lock_guard<std::mutex> lock(gReportedLock);
  for (size_t i = 0; i < gReportedCount; ++i)
    if (std::strcmp(gReported[i], exportName) == 0) return false;
  if (gReportedCount == gReported.size()) return false;
  gReported[gReportedCount++] = exportName;
  return true;
}

bool OnProcessMainThread() { return gettid() == getpid(); }

}  // namespace

bool OnLibraryThread() {
  if (const QCoreApplication* application = QCoreApplication::instance())
    return application->thread() == QThread::currentThread();
  return OnProcessMainThread();
}

bool CalledOnLibraryThread(const char* exportName) {
  if (OnLibraryThread()) return true;
  if (FirstMisplacedCallOf(exportName))
    qWarning("velqor_alerts: %s called from a thread other than the library's GUI thread (the application "
             "object's thread; before there is one, the main thread) does nothing; later such calls of it are not "
             "reported",
             exportName);
  return false;
}
