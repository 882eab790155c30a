#include "host/PackageBoot.h"

namespace host {

bool bootPackage(const PlayerOptions& options) {
  (void)options;
  return false;  // no application layer wired in yet
}

}  // namespace host
