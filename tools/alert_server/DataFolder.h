#pragma once
// The files that the simulated alert service hands out for "download": a location (a
// folder such as "/Misc/") and a file name, looked up under one data folder.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

class TDataFolder {
public:
  // Files larger than this are not served.
  static constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;

  // `root` may be empty or missing: then no file is found.
  explicit TDataFolder(std::string root = {}) : root_(std::move(root)) {}
  const std::string& Root() const { return root_; }

  // The bytes of the regular file `location` + "/" + `file` under the root, or nothing
  // when there is none. Names that would lead outside the root (a ".." step, a link to
  // elsewhere) or hold a zero byte find nothing.
  std::optional<std::string> Read(const std::string& location, const std::string& file) const;

private:
  std::string root_;
};

// The data folder shipped with the simulated server (its GeneralInfo.xml and icons).
std::string DefaultDataFolder();
