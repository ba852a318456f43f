// The icon cache: registry, download queue and the module interface.
#include "alert_data/AlertIcons.h"

#include <algorithm>
#include <array>
#include <map>
#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "alert_data/IconCacheState.h"
#include "alert_data/IconDispatch.h"
#include "platform/Exceptions.h"
#include "server_connection/MiscDebugWindows.h"
#include "server_connection/WakeMeSoon.h"

// Serves named images from one container per kind and has missing ones downloaded. A lookup finds
// or creates the icon's registry entry, reads the bitmap and status, puts the icon in the download
// queue and then has the dispatcher send. Every icon counts in its kind's use totals, names on
// creation and image bytes once stored; both steps can evict the icons looked up longest ago. All
// state hangs on g_icons, which is null before the start and after the stop.
std::unique_ptr<TIconModule> g_icons;

namespace {

// Puts one letter for the kind before the name (value 2 gives "C"), so that equal names of two
// kinds, such as a weekly and a daily chart, stay separate entries.
std::string RegistryKey(TIconKind kind, const std::string& name) {
  return std::string(1, static_cast<char>('A' + kind)) + name;
}

// The name is kept three times: as the registry key, by the icon and by the container.
int64_t NameBytes(const std::string& name) { return 3 * static_cast<int64_t>(name.size()); }

// Only an idle icon is queued; one already waiting keeps its place. Inserting before the list head
// puts it at the back.
void RequestLast(TIconInfo* icon) {
  if (icon->State != kIdle) return;
  g_icons->Queue->InsertBefore(&icon->Node);
  icon->State = kQueued;
}

// Runs on a later wake-up, so the count includes drops made after the report was requested.
void WriteEvictionReport() {
  DebugOutput("Icon cache: more than " + std::to_string(kMaxIconsPerKind) + " icons or " +
              std::to_string(kMaxIconBytesPerKind) + " bytes of the kind of " + g_icons->EvictedFolder +
              "; the least recently used are dropped and fetched again when next needed (" +
              std::to_string(g_icons->Evictions) + " dropped so far)");
}

// Counts every drop but asks for a report only while the flag is clear. Reads the icon's
// container, so it must run before the icon is erased.
void ReportEviction(const TIconInfo& icon) {
  ++g_icons->Evictions;
  if (g_icons->EvictionReported) return;
  g_icons->EvictionReported = true;
  g_icons->EvictedFolder = icon.Container->Path;
  g_icons->EvictionReport->RequestWakeUp();
}

// Drops an icon from the registry, the queue, its holder and its container together.
void Evict(TIconInfo* icon) {
  ReportEviction(*icon);
  g_icons->Dispatch->CancelDownload(icon);
  icon->Container->Remove(icon->Name);
  TKindUse& use = g_icons->Use[icon->Kind];
  --use.Icons;
  // Takes back exactly what was booked: the name bytes at creation and the image bytes last noted.
  use.Bytes -= icon->ImageBytes + NameBytes(icon->Name);
  // The registry owns the icon, so this erase frees it and the pointer is dead afterwards;
  // everything that reads the icon has to come earlier.
  g_icons->Registry.erase(RegistryKey(icon->Kind, icon->Name));  // leaves the queue and the recency list
}

// The least recently looked-up icon of the kind other than `keep`, or null.
TIconInfo* LeastRecent(const TKindUse& use, const TIconInfo* keep) {
  TDLinkedList* node = use.Recency->First();
  // The node after the last one is the head, which stands for no icon, so a list holding only
  // `keep` gives null.
  if (node && node->Owner == keep) node = node->Next->IsHead ? nullptr : node->Next;
  return node ? node->Owner : nullptr;
}

// Evicts the least recently used icons of the kind until the kind is within its bounds.
void KeepKindBounded(TIconKind kind, const TIconInfo* keep) {
  // A reference, so the loop sees the totals that Evict lowers. With 1025 small icons one is
  // dropped and the loop ends at 1024. `keep` stays even if it alone exceeds the byte bound.
  const TKindUse& use = g_icons->Use[kind];
  while (use.Icons > kMaxIconsPerKind || use.Bytes > kMaxIconBytesPerKind) {
    TIconInfo* oldest = LeastRecent(use, keep);
    if (!oldest) return;
    Evict(oldest);
  }
}

// The list runs from the oldest lookup to the newest, which is why LeastRecent starts at its
// front.
void MarkRecent(TIconInfo* icon) {
  if (icon->Recent.InList()) icon->Recent.Remove();
  g_icons->Use[icon->Kind].Recency->InsertBefore(&icon->Recent);
}

TIconInfo* FindOrCreateIcon(const std::string& name, TIconKind kind) {
  // Inserts an empty slot when the key is new; the test below tells the two cases apart.
  std::unique_ptr<TIconInfo>& slot = g_icons->Registry[RegistryKey(kind, name)];
  if (slot) {
    MarkRecent(slot.get());
    return slot.get();
  }
  slot = std::make_unique<TIconInfo>(name, kind, g_icons->Containers[kind].get());
  TIconInfo* icon = slot.get();
  MarkRecent(icon);
  TKindUse& use = g_icons->Use[kind];
  ++use.Icons;
  use.Bytes += NameBytes(name);
  // Passing the new icon as `keep` ensures that the pointer returned here is not evicted by its
  // own arrival.
  KeepKindBounded(kind, icon);
  return icon;
}

}  // namespace

// ---- shared with the dispatcher ----------------------------------------------------------

bool HasKind(const std::vector<TIconKind>& kinds, TIconKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// A waiting icon is unlinked before it is put in again at the front, so among foreground requests
// the latest goes first.
void RequestFirst(TIconInfo* icon) {
  if (icon->State == kRequesting || icon->State == kFinished) return;
  if (icon->State == kQueued) icon->Node.Remove();
  g_icons->Queue->InsertAfter(&icon->Node);
  icon->State = kQueued;
}

void InvalidateIconControls() {
  // Iterates over a copy, so a change to the registered list during the loop cannot invalidate it.
  const std::vector<QPointer<QWidget>> controls = g_icons->Controls;
  for (const QPointer<QWidget>& control : controls)
    if (control) control->update();
}

// Books the bytes of a stored image and keeps the kind within its bounds.
void NoteStoredImage(TIconInfo* icon) {
  const int64_t bytes = icon->Container->ImageBytes(icon->Name);
  // Books only the difference from the last noted size: an image of 3000 bytes replaced by one of
  // 4000 adds 1000.
  g_icons->Use[icon->Kind].Bytes += bytes - icon->ImageBytes;
  icon->ImageBytes = bytes;
  KeepKindBounded(icon->Kind, icon);
}

// ---- module interface ---------------------------------------------------------------------

void GetIcon(const std::string& name, TIconKind kind, const QImage*& graphic, TIconStatus& status,
             bool background) {
  graphic = nullptr;
  status = isNotRequested;
  if (!g_icons || kind >= kIconKindCount) return;
  try {
    TIconInfo* icon = FindOrCreateIcon(name, kind);
    // Read after the lookup, whose evictions can change the container, and before SendRequests,
    // which may change the status.
    graphic = g_icons->Containers[kind]->GetBitmap(name);
    status = icon->Status;
    if (background) RequestLast(icon);
    else RequestFirst(icon);
    g_icons->Dispatch->SendRequests();
  } catch (const std::exception& e) {
    ReportException(e, "AlertIcons, GetIcon(" + name + ")");
  }
}

void GetAlertIcon(const std::string& alertType, const QImage*& graphic, TIconStatus& status, bool background) {
  GetIcon(alertType + ".gif", ikAlert, graphic, status, background);
}

void FlushIcons(const std::vector<TIconKind>& kinds) {
  if (g_icons) g_icons->Dispatch->Flush(kinds);
}

void RegisterIconControl(QWidget* control) {
  if (g_icons && control) g_icons->Controls.emplace_back(control);
}

void UnregisterIconControl(QWidget* control) {
  if (!g_icons) return;
  auto& controls = g_icons->Controls;
  // Entries of deleted controls (null pointers) go too.
  std::erase_if(controls, [control](const QPointer<QWidget>& entry) { return !entry || entry == control; });
}

int IconControlCount() { return g_icons ? static_cast<int>(g_icons->Controls.size()) : 0; }

int64_t IconEvictionCount() { return g_icons ? g_icons->Evictions : 0; }

int IconCount(TIconKind kind) { return g_icons && kind < kIconKindCount ? g_icons->Use[kind].Icons : 0; }

void StartAlertIcons() {
  if (g_icons) return;
  auto module = std::make_unique<TIconModule>();
  module->Containers[ikAlert] = std::make_unique<TPackedImageContainer>(ikAlert, 40, 20);
  module->Containers[ikTexture] = std::make_unique<TRandomImageContainer>(ikTexture);
  module->Containers[ikWeeklyChart] = std::make_unique<TPackedImageContainer>(ikWeeklyChart, 53, 20);
  module->Containers[ikDailyChart] = std::make_unique<TPackedImageContainer>(ikDailyChart, 66, 20);
  module->Containers[ikFilter] = std::make_unique<TPackedImageContainer>(ikFilter, 40, 20);
  // Indexed by kind value, so the order must match TIconKind.
  const char* paths[kIconKindCount] = {"/Alerts/", "/Texture/", "/GifCharts/", "/GifCharts/", "/Filters/"};
  for (int kind = 0; kind < kIconKindCount; ++kind) module->Containers[kind]->Path = paths[kind];
  module->EvictionReport->OnWakeUp = WriteEvictionReport;
  g_icons = std::move(module);
  // Created after g_icons is set, so the dispatcher's constructor already finds the module in
  // place.
  g_icons->Dispatch = std::make_unique<TIconDispatch>();
}

void StopAlertIcons() {
  if (!g_icons) return;
  // The dispatcher goes first, while g_icons is still set; g_icons.reset() makes the pointer null
  // before it destroys the module.
  g_icons->Dispatch.reset();
  g_icons.reset();
}

TImageContainer* IconContainer(TIconKind kind) {
  return g_icons && kind < kIconKindCount ? g_icons->Containers[kind].get() : nullptr;
}

namespace {

void RefuseOversizedImage(const QSize& size) {
  // The limit itself passes: 1024x1024 is taken, 1025x10 raises.
  if (size.width() <= kMaxImageSide && size.height() <= kMaxImageSide) return;
  throw EConvertError("GIF image of " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                      " pixels is larger than the largest taken, " + std::to_string(kMaxImageSide) + "x" +
                      std::to_string(kMaxImageSide));
}

}  // namespace

QImage DecodeGifBody(const std::string& body) {
  // Wraps the body without copying, so `body` must outlive the buffer and the reader.
  QByteArray bytes = QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "gif");
  reader.setDecideFormatFromContent(false);
  // When the header yields no size, Qt returns -1x-1, which passes here; the check after decoding
  // covers that case.
  RefuseOversizedImage(reader.size());
  QImage image;
  if (!reader.read(&image) || image.isNull())
    throw EConvertError("Not a readable GIF image: " + reader.errorString().toStdString());
  RefuseOversizedImage(image.size());
  return image.convertToFormat(QImage::Format_RGB32);
}
