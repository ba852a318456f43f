// The two image stores of the icon cache and the optional saving of decoded images.
#include "alert_data/ImageContainers.h"

#include <cstring>
#include <QString>

#include "platform/Exceptions.h"
#include "platform/TextConversions.h"
#include "server_connection/MiscDebugWindows.h"

namespace {

constexpr QRgb kPadColour = 0xFFFFFFFF;

// A name that stays inside the folder it is written to.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  if (name.find("..") != std::string::npos) return false;
  // The length 3 is passed so that the set also holds the zero byte. Built from the literal alone,
  // the string would end after the backslash, and a name with an embedded zero would pass.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

// ---- TRandomImageContainer ----------------------------------------------------------------

const QImage* TRandomImageContainer::GetBitmap(const std::string& name) {
  const auto found = names_.find(name);
  return found == names_.end() ? nullptr : found->second.get();
}

bool TRandomImageContainer::Add(const std::string& name, const QImage& bitmap) {
  // A new name gets an empty slot here, while a known name keeps its QImage object and only has
  // its contents assigned. That is what keeps a pointer from an earlier GetBitmap usable after a
  // second Add.
  std::unique_ptr<QImage>& slot = names_[name];
  if (!slot) slot = std::make_unique<QImage>();
  *slot = bitmap.convertToFormat(QImage::Format_RGB32);
  return true;
}

int64_t TRandomImageContainer::ImageBytes(const std::string& name) const {
  const auto found = names_.find(name);
  // RGB32 takes four bytes a pixel, so a stored image of 10 x 3 pixels counts as 120 bytes.
  return found == names_.end() ? 0 : static_cast<int64_t>(found->second->sizeInBytes());
}

// ---- TPackedImageContainer ----------------------------------------------------------------

TPackedImageContainer::TPackedImageContainer(TIconKind kind, int width, int height)
    : TImageContainer(kind), width_(width), height_(height), scratch_(width, height, QImage::Format_RGB32) {
  VQ_ASSERT(width > 0 && height > 0);
}

int TPackedImageContainer::IndexOf(const std::string& name) const {
  const auto found = names_.find(name);
  return found == names_.end() ? -1 : found->second;
}

const QImage* TPackedImageContainer::GetBitmap(const std::string& name) {
  const int index = IndexOf(name);
  if (index < 0) return nullptr;
  // The index splits into a list and a position in it: index 1000 lies in list 1 at position 488,
  // so its rows start at 488 * height_ in that strip.
  const QImage& strip = imageLists_[index / kImagesPerList].Strip;
  const int firstRow = (index % kImagesPerList) * height_;
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  // The pixels are copied because a strip holds many images. A caller that needs two images at
  // once must copy the first: the next lookup overwrites scratch_, though a QImage copied from it
  // keeps its own pixels.
  for (int y = 0; y < height_; ++y) std::memcpy(scratch_.scanLine(y), strip.constScanLine(firstRow + y), rowBytes);
  return &scratch_;
}

QImage TPackedImageContainer::Fit(const QImage& bitmap) const {
  if (bitmap.isNull()) return QImage();
  // Converting first makes each pixel four bytes, which the raw row copies here and in
  // CopyToPosition depend on.
  QImage opaque = bitmap.convertToFormat(QImage::Format_RGB32);
  if (opaque.isNull() || opaque.size() == QSize(width_, height_)) return opaque;
  QImage fitted(width_, height_, QImage::Format_RGB32);
  if (fitted.isNull()) return fitted;
  fitted.fill(kPadColour);
  // Only the overlap of both sizes is copied. A 20 x 10 image put into a 16 x 16 container keeps
  // its left 16 columns, and the 6 rows below it stay at the pad colour.
  const int rows = std::min(height_, opaque.height());
  const size_t rowBytes = static_cast<size_t>(std::min(width_, opaque.width())) * 4;
  for (int y = 0; y < rows; ++y) std::memcpy(fitted.scanLine(y), opaque.constScanLine(y), rowBytes);
  return fitted;
}

// Does no checks of its own: `fitted` must be a non-null result of Fit, and `position` must be
// below kImagesPerList.
void TPackedImageContainer::CopyToPosition(TImageList& list, int position, const QImage& fitted) const {
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  for (int y = 0; y < height_; ++y)
    std::memcpy(list.Strip.scanLine(position * height_ + y), fitted.constScanLine(y), rowBytes);
}

int TPackedImageContainer::AddToList(TImageList& list, const QImage& fitted) const {
  // A strip is null when its pixels could not be allocated, so running out of memory there ends as
  // a refusal and not as a write through a null row.
  if (fitted.isNull() || list.Strip.isNull() || list.Used >= kImagesPerList) return -1;
  CopyToPosition(list, list.Used, fitted);
  return list.Used++;
}

bool TPackedImageContainer::Add(const std::string& name, const QImage& bitmap) {
  try {
    const QImage fitted = Fit(bitmap);
    // A known name is overwritten at its present index, so neither count_ nor the maps change.
    // When the new image is null, the old one stays.
    const int known = IndexOf(name);
    if (known < 0) return AddNew(name, fitted);
    if (fitted.isNull()) return false;
    CopyToPosition(imageLists_[known / kImagesPerList], known % kImagesPerList, fitted);
    return true;
  } catch (const std::exception& e) {
    ReportException(e, "AlertIcons, TPackedImageContainer.Add(" + name + ", Bitmap)");
    return false;
  }
}

// A list is appended only for an image that needs it, and taken away again when the
// image is refused, so a refusal leaves the store as it was.
bool TPackedImageContainer::AddNew(const std::string& name, const QImage& fitted) {
  const int c = count_;
  const size_t listIndex = static_cast<size_t>(c / kImagesPerList);
  // Lists are filled without gaps, so the next index falls either in the last list or just past
  // it. With 511 images listIndex is 0 and the list has room; with 512 it is 1 and a second list
  // is appended.
  VQ_ASSERT(listIndex == imageLists_.size() || listIndex + 1 == imageLists_.size());
  const bool appended = listIndex == imageLists_.size();
  if (appended) imageLists_.push_back({QImage(width_, height_ * kImagesPerList, QImage::Format_RGB32), 0});
  try {
    const int position = AddToList(imageLists_[listIndex], fitted);
    if (position < 0) {
      if (appended) imageLists_.pop_back();
      return false;
    }
    VQ_ASSERT(position == c % kImagesPerList);
    // Reserving first means that push_back cannot fail for lack of memory once the name is in
    // names_. Otherwise a name could be left there with an index that was never counted.
    byIndex_.reserve(byIndex_.size() + 1);
    byIndex_.push_back(names_.emplace(name, c).first);
  } catch (...) {
    // Undoes the step that had succeeded: a list made for this image goes, and in an older list
    // the position is given back. Its pixels may stay, since the next image overwrites them.
    if (appended) imageLists_.pop_back();
    else if (imageLists_[listIndex].Used > c % kImagesPerList) imageLists_[listIndex].Used = c % kImagesPerList;
    throw;
  }
  // The count moves last, after everything that can throw.
  count_ = c + 1;
  return true;
}

void TPackedImageContainer::Clear() {
  imageLists_.clear();
  names_.clear();
  byIndex_.clear();
  // scratch_ is left alone, so a bitmap handed out earlier still shows its old pixels.
  count_ = 0;
}

void TPackedImageContainer::Remove(const std::string& name) {
  const auto found = names_.find(name);
  if (found == names_.end()) return;
  const int index = found->second;
  const int last = count_ - 1;
  // The last image fills the gap. With five images, removing index 1 copies image 4 to position 1
  // and gives its name index 1. When the removed image is itself the last, there is nothing to
  // move.
  if (index != last) {
    TImageList& from = imageLists_[last / kImagesPerList];
    TImageList& to = imageLists_[index / kImagesPerList];
    const size_t rowBytes = static_cast<size_t>(width_) * 4;
    for (int y = 0; y < height_; ++y)
      std::memcpy(to.Strip.scanLine((index % kImagesPerList) * height_ + y),
                  from.Strip.constScanLine((last % kImagesPerList) * height_ + y), rowBytes);
    // Map iterators survive the insertion and removal of other names, so byIndex_ can hold them
    // and renumber the moved name without a search.
    byIndex_[index] = byIndex_[last];
    byIndex_[index]->second = index;
  }
  byIndex_.pop_back();
  names_.erase(found);
  count_ = last;
  // After the move the freed position is the last one of the last list, whichever image was
  // removed, so only that list shrinks.
  if (--imageLists_.back().Used == 0) imageLists_.pop_back();
}

int64_t TPackedImageContainer::ImageBytes(const std::string& name) const {
  // The cast comes first so that the whole product is computed in 64 bits.
  return IndexOf(name) < 0 ? 0 : static_cast<int64_t>(width_) * height_ * 4;
}

// ---- SaveIcon -----------------------------------------------------------------------------

bool SaveIcon(const std::string& name, const TImageContainer& container, const QImage& bitmap) {
  if (container.SaveDirectory.empty() || !IsPlainFileName(name)) return false;
  try {
    std::string folder = container.SaveDirectory;
    if (folder.back() != '/') folder += '/';
    const QString path = Latin1(folder + name);
    // QImage::save tells of a failure only by its result; throwing sends it through the same
    // report as an exception.
    if (!bitmap.save(path, "BMP")) throw EVqError("Cannot write " + folder + name);
    return true;
  } catch (const std::exception& e) {
    ReportException(e, "AlertIcons, SaveIcon.Add(" + name + ", ...)");
    return false;
  }
}
