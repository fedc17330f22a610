// A desktop-app socket held by another user: what a shared socket folder may contain.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace velmora_fakes {

// Listens as another user (nobody) on the given socket paths (at most two) until killed; never
// accepts, so a connect completes from the backlog. The child's id, or -1. Root only.
pid_t ListenAsAnotherUser(const std::vector<std::string>& paths);
// Kills and reaps the listener.
void StopListener(pid_t listener);

}  // namespace velmora_fakes
