// Feeds arbitrary bytes to the icon store the way a download reply reaches it: decoded as
// a GIF, then added to a packed store (fitted to its size) and to a random store. Only
// EConvertError may leave the decoding; the stores must take or refuse what comes out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <QCoreApplication>

#include "alert_data/AlertIcons.h"
#include "alert_data/ImageContainers.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);  // finds the image plugins
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  QImage image;
  try {
    image = DecodeGifBody(body);
  } catch (const EConvertError&) {
    return 0;
  }
  if (image.format() != QImage::Format_RGB32) __builtin_trap();
  TPackedImageContainer packed(ikWeeklyChart, 53, 20);
  if (!packed.Add("chart.gif", image)) __builtin_trap();
  const QImage* stored = packed.GetBitmap("chart.gif");
  if (!stored || stored->size() != QSize(53, 20)) __builtin_trap();
  TRandomImageContainer random(ikTexture);
  random.Add("texture", image);
  if (random.GetBitmap("texture")->size() != image.size()) __builtin_trap();
  return 0;
}
