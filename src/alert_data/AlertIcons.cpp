// The icon cache: registry, download queue, request holders and the dispatcher.
#include "alert_data/AlertIcons.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QTimer>

#include "alert_data/AllAlertsConnection.h"
#include "platform/Exceptions.h"
#include "server_connection/MiscDebugWindows.h"
#include "server_connection/WakeMeSoon.h"

namespace {

// One node of the download queue; the queue itself is a head node, its own sentinel.
struct TDLinkedList {
  explicit TDLinkedList(TIconInfo* owner) : Owner(owner) {}
  ~TDLinkedList() {
    if (!IsHead && Next) Remove();
  }
  TDLinkedList(const TDLinkedList&) = delete;
  TDLinkedList& operator=(const TDLinkedList&) = delete;

  static std::unique_ptr<TDLinkedList> CreateHead() {
    auto head = std::make_unique<TDLinkedList>(nullptr);
    head->IsHead = true;
    head->Next = head->Prev = head.get();
    return head;
  }
  TDLinkedList* First() const { return Next == this ? nullptr : Next; }
  bool IsEmpty() const { return First() == nullptr; }
  bool InList() const { return Next != nullptr; }

  void InsertAfter(TDLinkedList* node) {
    VQ_ASSERT_MSG(!node->Next && !node->Prev, "Node is already in a list.");
    Link(node, this, Next);
  }
  void InsertBefore(TDLinkedList* node) {
    VQ_ASSERT_MSG(!node->Next && !node->Prev, "Node is already in a list.");
    Link(node, Prev, this);
  }
  void Remove() {
    VQ_ASSERT_MSG(Next && Prev, "Node is not in a list.");
    Prev->Next = Next;
    Next->Prev = Prev;
    Next = Prev = nullptr;
  }

  bool IsHead = false;
  TIconInfo* Owner;
  TDLinkedList* Next = nullptr;
  TDLinkedList* Prev = nullptr;

private:
  static void Link(TDLinkedList* node, TDLinkedList* before, TDLinkedList* after) {
    node->Prev = before;
    node->Next = after;
    before->Next = node;
    after->Prev = node;
  }
};

enum TIconState : uint8_t { kIdle = 0, kQueued = 1, kRequesting = 2, kFinished = 3 };

}  // namespace

struct TIconInfo {
  TIconInfo(const std::string& name, TIconKind kind, TImageContainer* container)
      : Node(this), Recent(this), Name(name), Kind(kind), Container(container) {}

  uint8_t State = kIdle;
  TDLinkedList Node;
  TDLinkedList Recent;  // in the recency list of its kind: the least recently looked up first
  const std::string Name;
  const TIconKind Kind;
  TImageContainer* const Container;
  TIconStatus Status = isNotRequested;
  int UnreadableReplies = 0;  // in a row
  int64_t ImageBytes = 0;     // what its image takes in the container
};

// One reusable slot for a download in flight.
class TRequestHolder {
public:
  ~TRequestHolder() { Cancel(); }

  // Sends the download of `icon`; a failure at once completes inside this call.
  void Start(TIconInfo* icon);
  // Forgets the download in flight without completing it.
  void Cancel();

  int32_t RequestId = 0;
  TIconInfo* Icon = nullptr;
  std::function<void(TRequestHolder*, TIconInfo*, bool, const std::string&)> OnCompleted;

private:
  void Reply(uint64_t generation, bool success, const std::string& body);

  uint64_t generation_ = 0;  // tells a reply of the current download from a forgotten one
};

namespace {

// What the icons of one kind take, against the cache bounds.
struct TKindUse {
  std::unique_ptr<TDLinkedList> Recency = TDLinkedList::CreateHead();  // most recent at the back
  int Icons = 0;
  int64_t Bytes = 0;
};

struct TIconModule {
  std::vector<QPointer<QWidget>> Controls;
  std::unique_ptr<TDLinkedList> Queue = TDLinkedList::CreateHead();
  std::array<std::unique_ptr<TImageContainer>, kIconKindCount> Containers;
  std::array<TKindUse, kIconKindCount> Use;  // before the registry: its icons unlink from it
  std::map<std::string, std::unique_ptr<TIconInfo>> Registry;
  int64_t Evictions = 0;
  bool EvictionReported = false;  // since the last tick of the dispatcher
  std::string EvictedFolder;      // of the first icon dropped in this burst
  // Lookups run inside paint handlers, where the debug window must not open: the report
  // is written on the next turn.
  std::unique_ptr<TWakeMeSoon> EvictionReport = std::make_unique<TWakeMeSoon>();
  std::unique_ptr<TIconDispatch> Dispatch;  // freed first
};

std::unique_ptr<TIconModule> g_icons;

std::string RegistryKey(TIconKind kind, const std::string& name) {
  return std::string(1, static_cast<char>('A' + kind)) + name;
}

// The name is kept three times: as the registry key, by the icon and by the container.
int64_t NameBytes(const std::string& name) { return 3 * static_cast<int64_t>(name.size()); }

bool HasKind(const std::vector<TIconKind>& kinds, TIconKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

void RequestFirst(TIconInfo* icon) {
  if (icon->State == kRequesting || icon->State == kFinished) return;
  if (icon->State == kQueued) icon->Node.Remove();
  g_icons->Queue->InsertAfter(&icon->Node);
  icon->State = kQueued;
}

void RequestLast(TIconInfo* icon) {
  if (icon->State != kIdle) return;
  g_icons->Queue->InsertBefore(&icon->Node);
  icon->State = kQueued;
}

void InvalidateIconControls() {
  const std::vector<QPointer<QWidget>> controls = g_icons->Controls;
  for (const QPointer<QWidget>& control : controls)
    if (control) control->update();
}

void WriteEvictionReport() {
  DebugOutput("Icon cache: more than " + std::to_string(kMaxIconsPerKind) + " icons or " +
              std::to_string(kMaxIconBytesPerKind) + " bytes of the kind of " + g_icons->EvictedFolder +
              "; the least recently used are dropped and fetched again when next needed (" +
              std::to_string(g_icons->Evictions) + " dropped so far)");
}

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
  use.Bytes -= icon->ImageBytes + NameBytes(icon->Name);
  g_icons->Registry.erase(RegistryKey(icon->Kind, icon->Name));  // leaves the queue and the recency list
}

// The least recently looked-up icon of the kind other than `keep`, or null.
TIconInfo* LeastRecent(const TKindUse& use, const TIconInfo* keep) {
  TDLinkedList* node = use.Recency->First();
  if (node && node->Owner == keep) node = node->Next->IsHead ? nullptr : node->Next;
  return node ? node->Owner : nullptr;
}

// Evicts the least recently used icons of the kind until the kind is within its bounds.
void KeepKindBounded(TIconKind kind, const TIconInfo* keep) {
  const TKindUse& use = g_icons->Use[kind];
  while (use.Icons > kMaxIconsPerKind || use.Bytes > kMaxIconBytesPerKind) {
    TIconInfo* oldest = LeastRecent(use, keep);
    if (!oldest) return;
    Evict(oldest);
  }
}

void MarkRecent(TIconInfo* icon) {
  if (icon->Recent.InList()) icon->Recent.Remove();
  g_icons->Use[icon->Kind].Recency->InsertBefore(&icon->Recent);
}

TIconInfo* FindOrCreateIcon(const std::string& name, TIconKind kind) {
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
  KeepKindBounded(kind, icon);
  return icon;
}

// Books the bytes of a stored image and keeps the kind within its bounds.
void NoteStoredImage(TIconInfo* icon) {
  const int64_t bytes = icon->Container->ImageBytes(icon->Name);
  g_icons->Use[icon->Kind].Bytes += bytes - icon->ImageBytes;
  icon->ImageBytes = bytes;
  KeepKindBounded(icon->Kind, icon);
}

void FlushChartIcons() { FlushIcons({ikWeeklyChart, ikDailyChart}); }

// The connection object calls this when the chart images expire.
void HookChartExpiry(TAllAlertsConnection* connection) {
  if (!connection->OnExpireCharts) connection->OnExpireCharts = FlushChartIcons;
}

}  // namespace

// ---- TRequestHolder -----------------------------------------------------------------------

void TRequestHolder::Start(TIconInfo* icon) {
  Cancel();
  Icon = icon;
  const TMessageToServer request = MakeMessageToServer(
      {"command", "download", "location", icon->Container->Path, "file", icon->Name});
  icon->Status = isRequested;
  TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance();
  if (!connection) {
    Reply(generation_, false, std::string());
    return;
  }
  HookChartExpiry(connection);
  const uint64_t generation = generation_;
  const int32_t id = connection->SendRequest(
      request, [this, generation](bool success, const std::string& body, const TMessageToServer&) {
        Reply(generation, success, body);
      });
  if (generation == generation_ && Icon) RequestId = id;
}

void TRequestHolder::Cancel() {
  ++generation_;
  if (RequestId != 0) {
    if (TAllAlertsConnection* connection = TAllAlertsConnection::GetInstance()) connection->CancelRequest(RequestId);
  }
  RequestId = 0;
  Icon = nullptr;
}

void TRequestHolder::Reply(uint64_t generation, bool success, const std::string& body) {
  if (generation != generation_) return;
  ++generation_;
  RequestId = 0;
  TIconInfo* icon = Icon;
  Icon = nullptr;
  if (OnCompleted && icon) OnCompleted(this, icon, success, body);
}

// ---- TIconDispatch ------------------------------------------------------------------------

TIconDispatch::TIconDispatch() : timer_(std::make_unique<QTimer>()) {
  for (int i = 0; i < kIconRequestHolders; ++i) {
    holders_.push_back(std::make_unique<TRequestHolder>());
    holders_.back()->OnCompleted = [this](TRequestHolder* holder, TIconInfo* icon, bool success,
                                          const std::string& body) { OnCompleted(holder, icon, success, body); };
    freeHolders_.push_back(holders_.back().get());
  }
  timer_->setInterval(kIconTickMs);
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { OnTick(); });
  timer_->start();
}

TIconDispatch::~TIconDispatch() {
  for (auto& holder : holders_) holder->OnCompleted = nullptr;
  holders_.clear();  // each cancels its download in flight
}

void TIconDispatch::OnTick() {
  g_icons->EvictionReported = false;
  SendRequests();
}

void TIconDispatch::CancelDownload(const TIconInfo* icon) {
  for (auto& holder : holders_) {
    if (holder->Icon != icon) continue;
    holder->Cancel();
    freeHolders_.push_back(holder.get());
  }
}

void TIconDispatch::SendRequests() {
  while (!freeHolders_.empty() && !g_icons->Queue->IsEmpty()) {
    TDLinkedList* node = g_icons->Queue->First();
    node->Remove();
    TIconInfo* icon = node->Owner;
    icon->State = kRequesting;
    TRequestHolder* holder = freeHolders_.back();
    freeHolders_.pop_back();
    holder->Start(icon);
    if (!open_) break;
  }
}

void TIconDispatch::OnCompleted(TRequestHolder* holder, TIconInfo* icon, bool success, const std::string& body) {
  freeHolders_.push_back(holder);
  icon->Status = isReplied;
  icon->State = kIdle;
  if (!success) open_ = false;
  else if (body.empty()) icon->Status = isUnavailable;
  else StoreReply(icon, body);
  if (icon->Status == isLoaded || icon->Status == isUnavailable) icon->State = kFinished;
  else RequestFirst(icon);
  if (success) SendRequests();
}

void TIconDispatch::StoreReply(TIconInfo* icon, const std::string& body) {
  try {
    const QImage bitmap = DecodeGifBody(body);
    icon->UnreadableReplies = 0;
    SaveIcon(icon->Name, *icon->Container, bitmap);
    if (icon->Container->Add(icon->Name, bitmap)) {
      open_ = true;
      icon->Status = isLoaded;
      NoteStoredImage(icon);
    } else {
      icon->Status = isUnavailable;
    }
    InvalidateIconControls();
  } catch (const std::exception& e) {
    ReportException(e, "AlertIcons, TIconDispatch.OnCompleted)");
    // A body that never decodes would otherwise be asked for again without end.
    if (++icon->UnreadableReplies >= kMaxUnreadableReplies) icon->Status = isUnavailable;
  }
}

void TIconDispatch::Flush(const std::vector<TIconKind>& kinds) {
  for (auto& holder : holders_) {
    if (holder->Icon && HasKind(kinds, holder->Icon->Kind)) {
      holder->Cancel();
      freeHolders_.push_back(holder.get());
    }
  }
  for (int kind = 0; kind < kIconKindCount; ++kind) {
    if (!HasKind(kinds, static_cast<TIconKind>(kind))) continue;
    g_icons->Containers[kind]->Clear();
    g_icons->Use[kind].Icons = 0;
    g_icons->Use[kind].Bytes = 0;
  }
  auto& registry = g_icons->Registry;
  for (auto entry = registry.begin(); entry != registry.end();) {
    if (HasKind(kinds, entry->second->Kind)) entry = registry.erase(entry);  // leaves the queue too
    else ++entry;
  }
  SendRequests();
  InvalidateIconControls();
}

// ---- module interface ---------------------------------------------------------------------

void GetIcon(const std::string& name, TIconKind kind, const QImage*& graphic, TIconStatus& status,
             bool background) {
  graphic = nullptr;
  status = isNotRequested;
  if (!g_icons || kind >= kIconKindCount) return;
  try {
    TIconInfo* icon = FindOrCreateIcon(name, kind);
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
  const char* paths[kIconKindCount] = {"/Alerts/", "/Texture/", "/GifCharts/", "/GifCharts/", "/Filters/"};
  for (int kind = 0; kind < kIconKindCount; ++kind) module->Containers[kind]->Path = paths[kind];
  module->EvictionReport->OnWakeUp = WriteEvictionReport;
  g_icons = std::move(module);
  g_icons->Dispatch = std::make_unique<TIconDispatch>();
}

void StopAlertIcons() {
  if (!g_icons) return;
  g_icons->Dispatch.reset();
  g_icons.reset();
}

TImageContainer* IconContainer(TIconKind kind) {
  return g_icons && kind < kIconKindCount ? g_icons->Containers[kind].get() : nullptr;
}

TIconDispatch* IconDispatch() { return g_icons ? g_icons->Dispatch.get() : nullptr; }

namespace {

void RefuseOversizedImage(const QSize& size) {
  if (size.width() <= kMaxImageSide && size.height() <= kMaxImageSide) return;
  throw EConvertError("GIF image of " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                      " pixels is larger than the largest taken, " + std::to_string(kMaxImageSide) + "x" +
                      std::to_string(kMaxImageSide));
}

}  // namespace

QImage DecodeGifBody(const std::string& body) {
  QByteArray bytes = QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "gif");
  reader.setDecideFormatFromContent(false);
  RefuseOversizedImage(reader.size());
  QImage image;
  if (!reader.read(&image) || image.isNull())
    throw EConvertError("Not a readable GIF image: " + reader.errorString().toStdString());
  RefuseOversizedImage(image.size());
  return image.convertToFormat(QImage::Format_RGB32);
}
