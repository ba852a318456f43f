// The packed and random image stores and the saving of decoded images.
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "alert_data/ImageContainers.h"

namespace {

QImage Filled(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// A distinct opaque colour for every index below 2^24.
QRgb IndexColour(int index) { return 0xFF000000u | static_cast<QRgb>(index * 7919 + 1); }

class PackedContainerTest : public ::testing::Test {
protected:
  void AddNumbered(int count) {
    for (int i = store.Count(); count-- > 0; ++i)
      ASSERT_TRUE(store.Add("img" + std::to_string(i), Filled(40, 20, IndexColour(i))));
  }
  QRgb PixelOf(const std::string& name, int x = 0, int y = 0) {
    const QImage* image = store.GetBitmap(name);
    return image ? image->pixel(x, y) : 0;
  }
  TPackedImageContainer store{ikAlert, 40, 20};
};

TEST_F(PackedContainerTest, ImageListsHold512ImagesEach) {
  AddNumbered(512);
  EXPECT_EQ(store.ImageListCount(), 1);
  AddNumbered(1);
  EXPECT_EQ(store.ImageListCount(), 2);
  EXPECT_EQ(store.IndexOf("img512"), 512);
  EXPECT_EQ(store.Count(), 513);
  for (int i : {0, 1, 511, 512}) EXPECT_EQ(PixelOf("img" + std::to_string(i), 39, 19), IndexColour(i)) << i;
}

TEST_F(PackedContainerTest, KnownNameIsReplacedInPlace) {
  AddNumbered(3);
  ASSERT_TRUE(store.Add("img1", Filled(40, 20, qRgb(1, 2, 3))));
  EXPECT_EQ(store.Count(), 3);
  EXPECT_EQ(store.IndexOf("img1"), 1);
  EXPECT_EQ(PixelOf("img1"), qRgb(1, 2, 3));
  EXPECT_EQ(PixelOf("img2"), IndexColour(2));
}

// Every lookup hands out the same scratch bitmap, holding the latest image.
TEST_F(PackedContainerTest, LookupsShareOneScratchBitmap) {
  AddNumbered(2);
  const QImage* first = store.GetBitmap("img0");
  const QImage* second = store.GetBitmap("img1");
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->size(), QSize(40, 20));
  EXPECT_EQ(first->pixel(5, 5), IndexColour(1));
  EXPECT_EQ(store.GetBitmap("img9"), nullptr);
}

TEST_F(PackedContainerTest, NamesAreCaseSensitive) {
  ASSERT_TRUE(store.Add("Abc.gif", Filled(40, 20, qRgb(10, 0, 0))));
  ASSERT_TRUE(store.Add("abc.gif", Filled(40, 20, qRgb(20, 0, 0))));
  EXPECT_EQ(store.Count(), 2);
  EXPECT_EQ(PixelOf("Abc.gif"), qRgb(10, 0, 0));
  EXPECT_EQ(PixelOf("abc.gif"), qRgb(20, 0, 0));
  EXPECT_EQ(store.GetBitmap("ABC.gif"), nullptr);
}

TEST_F(PackedContainerTest, ClearStartsIndexesAgain) {
  AddNumbered(600);
  store.Clear();
  EXPECT_EQ(store.ImageListCount(), 0);
  EXPECT_EQ(store.GetBitmap("img0"), nullptr);
  ASSERT_TRUE(store.Add("new", Filled(40, 20, qRgb(9, 9, 9))));
  EXPECT_EQ(store.IndexOf("new"), 0);
  EXPECT_EQ(PixelOf("new"), qRgb(9, 9, 9));
}

// A refused image leaves no image list behind, so the next image still fits: also at the
// 512 boundary, where a refusal used to leave an empty list that broke every later add.
TEST_F(PackedContainerTest, RefusedImageLeavesStoreAsItWas) {
  for (int before : {0, 512, 513}) {
    store.Clear();
    AddNumbered(before);
    const int lists = store.ImageListCount();
    EXPECT_FALSE(store.Add("refused", QImage())) << before;
    EXPECT_EQ(store.ImageListCount(), lists) << before;
    EXPECT_EQ(store.Count(), before);
    EXPECT_EQ(store.GetBitmap("refused"), nullptr);
    ASSERT_TRUE(store.Add("next", Filled(40, 20, qRgb(7, 7, 7)))) << before;
    EXPECT_EQ(store.IndexOf("next"), before);
    EXPECT_EQ(PixelOf("next"), qRgb(7, 7, 7));
  }
  ASSERT_TRUE(store.Add("next", Filled(40, 20, qRgb(1, 1, 1))));
  EXPECT_FALSE(store.Add("next", QImage()));
  EXPECT_EQ(PixelOf("next"), qRgb(1, 1, 1));
}

// Removing an image moves the last one into its index, so indexes stay dense, and an
// image list left empty goes; every other image keeps its pixels and later adds still fit.
TEST_F(PackedContainerTest, RemovedIndexIsTakenByTheLastImage) {
  const struct {
    int before;
    int removed;
    int lists;  // after the removal
  } cases[] = {{1, 0, 0}, {3, 1, 1}, {3, 2, 1}, {513, 512, 1}, {513, 5, 1}, {514, 600, 2}, {1025, 0, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " images, img" + std::to_string(c.removed) + " removed");
    store.Clear();
    AddNumbered(c.before);
    const bool known = c.removed < c.before;
    store.Remove("img" + std::to_string(c.removed));
    EXPECT_EQ(store.Count(), known ? c.before - 1 : c.before);
    EXPECT_EQ(store.NameCount(), store.Count());
    EXPECT_EQ(store.ImageListCount(), c.lists);
    EXPECT_EQ(store.GetBitmap("img" + std::to_string(c.removed)), nullptr);
    std::vector<bool> indexTaken(store.Count(), false);
    for (int i = 0; i < c.before; ++i) {
      if (i == c.removed) continue;
      const std::string name = "img" + std::to_string(i);
      const int index = store.IndexOf(name);
      ASSERT_GE(index, 0) << name;
      ASSERT_LT(index, store.Count()) << name;
      EXPECT_FALSE(indexTaken[index]) << name;
      indexTaken[index] = true;
      EXPECT_EQ(PixelOf(name, 39, 19), IndexColour(i)) << name;
    }
    if (known && c.removed != c.before - 1) {
      EXPECT_EQ(store.IndexOf("img" + std::to_string(c.before - 1)), c.removed);
    }
    ASSERT_TRUE(store.Add("next", Filled(40, 20, qRgb(7, 7, 7))));
    EXPECT_EQ(store.IndexOf("next"), store.Count() - 1);
    EXPECT_EQ(PixelOf("next"), qRgb(7, 7, 7));
  }
}

// An image of another size is cut at the right and bottom or padded there with white.
TEST_F(PackedContainerTest, OtherSizesAreCutOrPadded) {
  for (QSize size : {QSize(60, 30), QSize(16, 16), QSize(40, 10), QSize(70, 20), QSize(1, 1)}) {
    QImage source(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
      for (int x = 0; x < size.width(); ++x) source.setPixel(x, y, qRgb(x * 3, y * 5, 100));
    const std::string name = std::to_string(size.width()) + "x" + std::to_string(size.height());
    ASSERT_TRUE(store.Add(name, source)) << name;
    const QImage* stored = store.GetBitmap(name);
    ASSERT_NE(stored, nullptr);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool inside = x < size.width() && y < size.height();
        ASSERT_EQ(stored->pixel(x, y), inside ? qRgb(x * 3, y * 5, 100) : qRgb(255, 255, 255))
            << name << " at " << x << "," << y;
      }
  }
}

// A bitmap handed out earlier shows the new image (and size) after the name is added again.
TEST(RandomContainerTest, AddOfKnownNameCopiesIntoTheSameBitmap) {
  TRandomImageContainer store(ikTexture);
  ASSERT_TRUE(store.Add("wood", Filled(8, 8, qRgb(1, 1, 1))));
  ASSERT_TRUE(store.Add("Wood", Filled(3, 3, qRgb(2, 2, 2))));
  const QImage* earlier = store.GetBitmap("wood");
  ASSERT_NE(earlier, nullptr);
  ASSERT_TRUE(store.Add("wood", Filled(16, 4, qRgb(3, 3, 3))));
  EXPECT_EQ(store.GetBitmap("wood"), earlier);
  EXPECT_EQ(earlier->size(), QSize(16, 4));
  EXPECT_EQ(earlier->pixel(15, 3), qRgb(3, 3, 3));
  EXPECT_EQ(store.GetBitmap("Wood")->pixel(0, 0), qRgb(2, 2, 2));
  EXPECT_EQ(store.NameCount(), 2);
  store.Clear();
  EXPECT_EQ(store.GetBitmap("wood"), nullptr);
  EXPECT_EQ(store.NameCount(), 0);
}

// A removed texture goes alone; its bytes are what its image takes.
TEST(RandomContainerTest, RemoveForgetsOneNameAndItsBytes) {
  TRandomImageContainer store(ikTexture);
  ASSERT_TRUE(store.Add("wood", Filled(8, 8, qRgb(1, 1, 1))));
  ASSERT_TRUE(store.Add("sand", Filled(16, 4, qRgb(2, 2, 2))));
  EXPECT_EQ(store.ImageBytes("wood"), 8 * 8 * 4);
  store.Remove("wood");
  store.Remove("unknown");
  EXPECT_EQ(store.GetBitmap("wood"), nullptr);
  EXPECT_EQ(store.ImageBytes("wood"), 0);
  EXPECT_EQ(store.NameCount(), 1);
  EXPECT_EQ(store.GetBitmap("sand")->pixel(15, 3), qRgb(2, 2, 2));
}

// Saving writes a BMP named like the image inside the folder, and nothing for names that
// could leave it.
TEST(SaveIconTest, WritesOnlyPlainNamesInsideTheFolder) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  ASSERT_TRUE(QDir(root.path()).mkdir("icons"));
  const std::string folder = root.path().toStdString() + "/icons";
  TPackedImageContainer store(ikAlert, 40, 20);
  const QImage image = Filled(40, 20, qRgb(0, 128, 255));

  EXPECT_FALSE(SaveIcon("a.gif", store, image));  // no folder: saving is off
  for (const std::string& dir : {folder, folder + "/"}) {
    store.SaveDirectory = dir;
    ASSERT_TRUE(SaveIcon("a.gif", store, image)) << dir;
    QImageReader reader(QString::fromStdString(folder + "/a.gif"));
    EXPECT_EQ(reader.format(), "bmp");
    EXPECT_EQ(reader.read().pixel(3, 3), qRgb(0, 128, 255));
    ASSERT_TRUE(QFile::remove(QString::fromStdString(folder + "/a.gif")));
  }
  for (const char* name : {"../x.gif", "..", "a/b.gif", "a\\b.gif", ".hidden", "x..gif", ""})
    EXPECT_FALSE(SaveIcon(name, store, image)) << name;
  EXPECT_EQ(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{"icons"});
  EXPECT_TRUE(QDir(QString::fromStdString(folder)).isEmpty(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden));

  store.SaveDirectory = folder + "/missing";
  EXPECT_FALSE(SaveIcon("a.gif", store, image));  // reported, never raised
}

}  // namespace
