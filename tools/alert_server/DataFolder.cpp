/*
 * Reads a file below a root folder into a string and gives nothing on any failure. Read rejects
 * bad names first, then resolves links in both root and target and compares the results, and only
 * then opens the file.
 */
#include "DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString FromBytes(const std::string& bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

bool HasParentStep(const QString& relative) {
  // Whole steps are compared, so a name such as "a..b" passes.
  for (const QString& step : relative.split('/'))
    if (step == "..") return true;
  return false;
}

}  // namespace

std::optional<std::string> TDataFolder::Read(const std::string& location,
                                             const std::string& file) const {
  if (root_.empty()) return std::nullopt;
  const std::string relative = location + "/" + file;
  if (relative.find('\0') != std::string::npos) return std::nullopt;
  const QString relativePath = FromBytes(relative);
  if (HasParentStep(relativePath)) return std::nullopt;

  const QString root = QFileInfo(FromBytes(root_)).canonicalFilePath();
  if (root.isEmpty()) return std::nullopt;
  const QFileInfo target(QDir::cleanPath(root + "/" + relativePath));
  const QString resolved = target.canonicalFilePath();
  // The added "/" keeps a sibling out: with root /data, /database/x would match the bare prefix. A
  // missing file resolves to an empty path.
  if (resolved.isEmpty() || !resolved.startsWith(root + "/") || !target.isFile()) return std::nullopt;
  if (target.size() > static_cast<qint64>(kMaxFileBytes)) return std::nullopt;

  QFile contents(resolved);
  if (!contents.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = contents.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string DefaultDataFolder() {
#ifdef VQ_ALERT_SERVER_DATA_DIR
  return VQ_ALERT_SERVER_DATA_DIR;
#else
  return {};
#endif
}
