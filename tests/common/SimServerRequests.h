#pragma once
// What the simulated server has heard: the requests of one command over every connection
// it has seen, oldest first.
#include <string>
#include <vector>

#include "SimServer.h"

namespace test_support {

inline std::vector<TSimRequest> RequestsOf(const TSimServer& server, const std::string& command) {
  std::vector<TSimRequest> found;
  for (TSimConnection* c : server.Connections())
    for (const TSimRequest& r : c->Requests())
      if (r.Command() == command) found.push_back(r);
  return found;
}

}  // namespace test_support
