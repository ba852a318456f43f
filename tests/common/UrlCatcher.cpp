/*
 * Registers itself as the desktop URL handler for each given scheme, so QDesktopServices calls the
 * Open slot by name and the URLs gather in order until the destructor unregisters the schemes.
 */
#include "UrlCatcher.h"

#include <QDesktopServices>

namespace test_support {

UrlCatcher::UrlCatcher(std::initializer_list<const char*> schemes) {
  for (const char* scheme : schemes) {
    schemes_.push_back(QString::fromLatin1(scheme));
    QDesktopServices::setUrlHandler(schemes_.back(), this, "Open");
  }
}

UrlCatcher::~UrlCatcher() {
  for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
}

std::vector<std::string> UrlCatcher::Texts() const {
  std::vector<std::string> texts;
  for (const QUrl& url : Opened) texts.push_back(url.toString().toStdString());
  return texts;
}

void UrlCatcher::Open(const QUrl& url) { Opened.push_back(url); }

}  // namespace test_support
