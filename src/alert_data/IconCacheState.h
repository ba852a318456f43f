#pragma once
// The icon cache's shared state, inside alert_data only: the icons it knows, their download
// queue and recency lists, the containers and the dispatcher. AlertIcons.cpp keeps the
// registry and the bounds; IconDispatch.cpp sends the downloads and stores their replies.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <QPointer>
#include <QWidget>

#include "alert_data/AlertIcons.h"
#include "alert_data/IconDispatch.h"
#include "alert_data/ImageContainers.h"
#include "platform/Exceptions.h"
#include "server_connection/WakeMeSoon.h"

struct TIconInfo;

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

// The module's state; null while the module is stopped.
extern std::unique_ptr<TIconModule> g_icons;

bool HasKind(const std::vector<TIconKind>& kinds, TIconKind kind);
// Puts the icon at the front of the download queue unless it is being or has been fetched.
void RequestFirst(TIconInfo* icon);
// Repaints the registered controls.
void InvalidateIconControls();
// Books the bytes of a stored image and keeps the kind within its bounds.
void NoteStoredImage(TIconInfo* icon);
