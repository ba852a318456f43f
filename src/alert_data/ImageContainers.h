#pragma once
// The image containers of the icon cache: each maps an image name (the file name on the
// server, compared with exact case) to a bitmap. TRandomImageContainer keeps one bitmap
// per name at its own size; TPackedImageContainer keeps images of one fixed size in image
// lists of 512 and hands every image out through one scratch bitmap. Single-threaded.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <QImage>

enum TIconKind : uint8_t {
  ikAlert = 0,
  ikTexture = 1,
  ikWeeklyChart = 2,
  ikDailyChart = 3,
  ikFilter = 4,
};
inline constexpr int kIconKindCount = 5;

class TImageContainer {
public:
  explicit TImageContainer(TIconKind kind) : Kind(kind) {}
  virtual ~TImageContainer() = default;
  TImageContainer(const TImageContainer&) = delete;
  TImageContainer& operator=(const TImageContainer&) = delete;

  const TIconKind Kind;
  // Folder into which every newly decoded image is also written (see SaveIcon); empty:
  // nothing is written. Nothing in the library sets it.
  std::string SaveDirectory;
  // The kind's server folder, sent as the location of every download.
  std::string Path;

  // The bitmap stored under `name`, or null. See each store for how long it stays valid.
  virtual const QImage* GetBitmap(const std::string& name) = 0;
  // Stores a copy of `bitmap` under `name`, replacing a known name's image; true when stored.
  virtual bool Add(const std::string& name, const QImage& bitmap) = 0;
  // Forgets every image.
  virtual void Clear() = 0;
  // Forgets the image of `name`; nothing for a name that is not stored.
  virtual void Remove(const std::string& name) = 0;
  // The number of names stored.
  virtual int NameCount() const = 0;
  // The bytes that the image of `name` takes in the store; 0 for a name not stored.
  virtual int64_t ImageBytes(const std::string& name) const = 0;
};

// Images keep their own size. The bitmap returned for a name stays the same object until
// Clear or Remove of that name: a later Add of that name copies into it.
class TRandomImageContainer : public TImageContainer {
public:
  using TImageContainer::TImageContainer;

  const QImage* GetBitmap(const std::string& name) override;
  bool Add(const std::string& name, const QImage& bitmap) override;  // always true
  void Clear() override { names_.clear(); }
  void Remove(const std::string& name) override { names_.erase(name); }
  int NameCount() const override { return static_cast<int>(names_.size()); }
  int64_t ImageBytes(const std::string& name) const override;

private:
  std::map<std::string, std::unique_ptr<QImage>> names_;
};

// Every image has Width x Height pixels, opaque (RGB32). An image of another size is cut
// at the right and bottom, or padded there with white, to fit. GetBitmap returns the one
// scratch bitmap, which holds the image of the latest lookup until the next one.
class TPackedImageContainer : public TImageContainer {
public:
  static constexpr int kImagesPerList = 512;

  TPackedImageContainer(TIconKind kind, int width, int height);

  const QImage* GetBitmap(const std::string& name) override;
  // False (nothing changed) for an image that cannot be stored, such as a null image. An
  // unexpected error is reported with "AlertIcons, TPackedImageContainer.Add(<name>, Bitmap)".
  bool Add(const std::string& name, const QImage& bitmap) override;
  void Clear() override;
  // The last image moves into the freed index, so indexes stay 0 to Count() - 1, and an
  // image list left empty goes.
  void Remove(const std::string& name) override;
  int NameCount() const override { return static_cast<int>(names_.size()); }
  int64_t ImageBytes(const std::string& name) const override;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // The number of images stored; the next new image gets this index.
  int Count() const { return count_; }
  int ImageListCount() const { return static_cast<int>(imageLists_.size()); }
  // The index of a stored name, or -1.
  int IndexOf(const std::string& name) const;

private:
  // One image list: a strip of kImagesPerList positions, each Width x Height.
  struct TImageList {
    QImage Strip;
    int Used = 0;
  };

  // The image to store, at the container's size; null when it cannot be made.
  QImage Fit(const QImage& bitmap) const;
  // Adds to the list; the new position, or -1 when the list refuses the image.
  int AddToList(TImageList& list, const QImage& fitted) const;
  void CopyToPosition(TImageList& list, int position, const QImage& fitted) const;
  bool AddNew(const std::string& name, const QImage& fitted);

  int width_;
  int height_;
  int count_ = 0;
  std::vector<TImageList> imageLists_;
  std::map<std::string, int> names_;
  std::vector<std::map<std::string, int>::iterator> byIndex_;  // the name of each index
  QImage scratch_;
};

// Writes `bitmap` as a BMP file named `name` into the container's SaveDirectory. Nothing
// happens when the folder is empty or the name could leave it (it holds "/" or "\", "..",
// or starts with "."). Never raises: a failure is reported with
// "AlertIcons, SaveIcon.Add(<name>, ...)". True when a file was written.
bool SaveIcon(const std::string& name, const TImageContainer& container, const QImage& bitmap);
