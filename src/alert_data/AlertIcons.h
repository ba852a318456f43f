#pragma once
// The icon cache: bitmaps of five kinds of named images (alert-type icons, background
// textures, weekly and daily charts, filter icons), downloaded from the alert server on
// demand and kept in one image container per kind.
//
// A lookup answers at once with the cached bitmap (or none) and the icon's status from
// before the call, and queues the download. The dispatcher sends queued downloads
// through up to 50 request holders, on every lookup and on its 5000 ms tick; after a
// failed download it is closed and sends one download per call until one is stored.
// Registered controls are repainted (update()) whenever an image has been stored.
// Everything runs on the thread of the QApplication.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "alert_data/ImageContainers.h"
#include "server_connection/MessageToServer.h"

enum TIconStatus : uint8_t {
  isNotRequested = 0,  // no download was made yet
  isLoaded = 1,        // the image is in the container
  isRequested = 2,     // a download was sent
  isReplied = 3,       // the last download failed or its reply could not be read; queued again
  isUnavailable = 4,   // empty file, refused image or repeatedly unreadable; not asked for again
};

// Unreadable replies in a row after which an icon is given up until its kind is flushed.
inline constexpr int kMaxUnreadableReplies = 3;
inline constexpr int kIconRequestHolders = 50;
inline constexpr int kIconTickMs = 5000;

// The icon cache keeps at most this many icons of one kind, and at most this many bytes of
// images and names of one kind: the names come from the server (alert types, symbols,
// texture names), so without a bound the cache would grow for as long as the host runs.
// A screen shows far fewer icons than this. Past either bound the least recently looked-up
// icons of the kind are dropped (a download in flight is cancelled) and fetched again when
// next needed; the first drop after each tick of the dispatcher is reported.
inline constexpr int kMaxIconsPerKind = 1024;
inline constexpr int64_t kMaxIconBytesPerKind = 8 << 20;

// Looks `name` up in the container of `kind`. `graphic` receives its bitmap or null: for
// every kind but ikTexture the container's scratch bitmap, valid until the next lookup of
// that kind. `status` receives the icon's status from before the call. A foreground call
// moves a waiting icon to the front of the download queue; a background one puts an idle
// icon at the back. Then the queue is served. Never raises; before StartAlertIcons and
// after StopAlertIcons it gives null and isNotRequested.
void GetIcon(const std::string& name, TIconKind kind, const QImage*& graphic, TIconStatus& status,
             bool background);
// GetIcon(alertType + ".gif", ikAlert, ...).
void GetAlertIcon(const std::string& alertType, const QImage*& graphic, TIconStatus& status, bool background);
// Forgets every icon of these kinds: their downloads in flight are cancelled, their
// containers emptied; the next lookup starts a new icon. Registered controls repaint.
void FlushIcons(const std::vector<TIconKind>& kinds);
// The controls repainted when an image arrives. A control may be registered more than
// once; unregistering removes every entry of it. Deleted controls are skipped.
void RegisterIconControl(QWidget* control);
void UnregisterIconControl(QWidget* control);
// The number of registered entries; those of deleted controls count until the next
// UnregisterIconControl, which drops them.
int IconControlCount();
// Icons dropped by the bounds above since StartAlertIcons.
int64_t IconEvictionCount();
// The icons of a kind that the cache knows (loaded or not).
int IconCount(TIconKind kind);

// Module start-up: the five containers, the registry, the queue and the dispatcher with
// its running tick. Module shut-down frees them (downloads in flight are cancelled).
void StartAlertIcons();
void StopAlertIcons();

// The container of a kind; null while the module is stopped.
TImageContainer* IconContainer(TIconKind kind);

// The widest and tallest image the cache takes: icons and charts are under 100 pixels each
// way and textures are small tiles; anything far larger is refused from its header.
inline constexpr int kMaxImageSide = 1024;

// The longest reply an icon download takes (every kind). The first frame of the largest
// image taken, 1024 x 1024, written with GIF's widest code and nothing compressed (12 bits
// a pixel) is 1.5 MiB; block framing and colour tables add under 1 %. 2 MiB leaves a third
// more for extensions and further frames. A longer reply is dropped by the session as it
// arrives, never held, and heard as an empty file: the icon becomes unavailable.
inline constexpr size_t kMaxIconReplyBytes = 2 << 20;

// Decodes the first frame of a GIF body, opaque (RGB32). Raises EConvertError when the
// body is not a readable GIF image, or is wider or taller than kMaxImageSide (read from
// the header first, so that such an image is never decoded).
QImage DecodeGifBody(const std::string& body);
