#include "library/UpdateLists.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "alert_data/ListOfListsReal.h"
#include "alert_data/SymbolLists.h"
#include "library/ExportGuard.h"
#include "library/ModuleTable.h"
#include "velqor_alerts.h"

namespace {

// Queued as a removal to make a list's controller send its new name: no list holds it.
constexpr char kNameOnlySymbol[] = "~~~~~~";

// A delivered list of lists and the pairs that point into it.
struct TPairBuffer {
  TLists Lists;
  std::vector<VQ_ListPair> Pairs;
};

// Plain pointers: a static object's destructor would run at process exit, when the list
// master that the subscriber unregisters from may be gone. The temporary list is made on
// first use and kept for the process; the subscriber is freed by StopUpdateLists.
std::vector<std::string>* gTempList = nullptr;
TListOfListsReal* gSubscriber = nullptr;
VQ_Callback gListOfListsSlot = nullptr;
// The buffer of the latest delivery; null from a request until the next delivery.
std::shared_ptr<TPairBuffer> gCurrentPairs;
// The buffer the last VQ_ReadListOfLists returned: the host may still hold pointers into it.
std::shared_ptr<TPairBuffer> gHandedOutPairs;

std::vector<std::string>& TempList() {
  if (!gTempList) gTempList = new std::vector<std::string>();
  return *gTempList;
}

void EnsureListName(int32_t id, TListController& controller) {
  if (controller.Name.empty()) controller.Name = "List #" + std::to_string(id);
}

// Runs `edit` on the controller of list `id` with a normalised, non-empty symbol.
template <typename Edit>
void EditSymbol(int32_t id, const char* symbol, Edit&& edit) {
  const std::string normalized = NormalizeSymbol(symbol);
  if (id <= 0 || normalized.empty()) return;
  TListController* controller = GetListController(id);
  if (!controller) return;
  EnsureListName(id, *controller);
  edit(*controller, normalized);
}

std::shared_ptr<TPairBuffer> MakePairBuffer(const TLists& lists) {
  auto buffer = std::make_shared<TPairBuffer>();
  buffer->Lists = lists;
  buffer->Pairs.reserve(lists.size() + 1);
  for (const TListEntry& entry : buffer->Lists) buffer->Pairs.push_back({entry.Id, entry.Name.c_str()});
  buffer->Pairs.push_back({0, nullptr});
  return buffer;
}

void OnListOfLists() {
  if (!gSubscriber) return;
  gCurrentPairs = MakePairBuffer(gSubscriber->Lists);
  if (gListOfListsSlot) gListOfListsSlot();
}

void RequestListOfLists() {
  gCurrentPairs.reset();
  if (!gSubscriber) {
    gSubscriber = new TListOfListsReal();
    gSubscriber->OnListsReady = OnListOfLists;
  }
  if (!gSubscriber->Waiting) gSubscriber->Request();
}

}  // namespace

std::string NormalizeSymbol(const char* text) {
  if (!text) return std::string();
  std::string symbol(text);
  const auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  const auto first = std::find_if_not(symbol.begin(), symbol.end(), isTrimmed);
  const auto last = std::find_if_not(symbol.rbegin(), symbol.rend(), isTrimmed).base();
  symbol = first < last ? std::string(first, last) : std::string();
  for (char& c : symbol)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return symbol;
}

void StopUpdateLists() {
  gCurrentPairs.reset();
  gHandedOutPairs.reset();
  gListOfListsSlot = nullptr;
  // Unregistered before the master goes, which stops after this module.
  delete gSubscriber;
  gSubscriber = nullptr;
}

extern "C" {

void VQ_SetListName(int32_t listId, const char* name, int32_t forceSend) {
  Guarded(__func__, [&] {
    if (listId <= 0 || !name) return;
    TListController* controller = GetListController(listId);
    if (!controller) return;
    controller->Name = name;
    if (forceSend != 0) controller->RemoveSymbol(kNameOnlySymbol);
  });
}

void VQ_AddSymbolToList(int32_t listId, const char* symbol) {
  Guarded(__func__, [&] {
    EditSymbol(listId, symbol, [](TListController& c, const std::string& s) { c.AddSymbol(s); });
  });
}

void VQ_DeleteSymbolFromList(int32_t listId, const char* symbol) {
  Guarded(__func__, [&] {
    EditSymbol(listId, symbol, [](TListController& c, const std::string& s) { c.RemoveSymbol(s); });
  });
}

void VQ_DeleteList(int32_t listId) {
  Guarded(__func__, [&] {
    if (listId <= 0) return;
    if (TListController* controller = GetListController(listId)) controller->DeleteList();
  });
}

void VQ_DeleteAllLists(void) {
  Guarded(__func__, [] {
    if (TDeleteAllLists* deleteAll = TDeleteAllLists::GetInstance()) deleteAll->DeleteAllLists();
  });
}

void VQ_ClearTempList(void) {
  Guarded(__func__, [] {
    if (gTempList) gTempList->clear();
  });
}

void VQ_AddToTempList(const char* symbol) {
  Guarded(__func__, [&] {
    std::vector<std::string>& list = TempList();
    const std::string normalized = NormalizeSymbol(symbol);
    if (!normalized.empty()) list.push_back(normalized);
  });
}

void VQ_SendTempList(int32_t listId) {
  Guarded(__func__, [&] {
    const std::vector<std::string>& list = TempList();
    if (listId <= 0) return;
    if (TListController* controller = GetListController(listId)) controller->SetSymbols(list);
  });
}

void VQ_SetListOfListsCallback(VQ_Callback callback) {
  Guarded(__func__, [&] { gListOfListsSlot = callback; });
}

void VQ_RequestListOfLists(void) {
  Guarded(__func__, [] { RequestListOfLists(); });
}

const VQ_ListPair* VQ_ReadListOfLists(void) {
  return Guarded<const VQ_ListPair*>(__func__, nullptr, []() -> const VQ_ListPair* {
    gHandedOutPairs = gCurrentPairs;
    return gCurrentPairs ? gCurrentPairs->Pairs.data() : nullptr;
  });
}

}  // extern "C"
