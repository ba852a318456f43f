#pragma once
// Catches the pages that the code under test opens through QDesktopServices, so that no
// browser starts: every URL of the given schemes lands in Opened while the catcher lives.
#include <initializer_list>
#include <string>
#include <vector>
#include <QObject>
#include <QString>
#include <QUrl>

namespace test_support {

class UrlCatcher : public QObject {
  Q_OBJECT
public:
  explicit UrlCatcher(std::initializer_list<const char*> schemes = {"http"});
  // Gives the schemes back to the system's handlers.
  ~UrlCatcher() override;

  std::vector<QUrl> Opened;
  // Opened as texts.
  std::vector<std::string> Texts() const;

public slots:
  void Open(const QUrl& url);

private:
  std::vector<QString> schemes_;
};

}  // namespace test_support
