// Process and platform helpers of the library.
#pragma once

#include <cstdint>
#include <string>

namespace discord::util {

int32_t GetMyProcessId();

// Hands `url` to the desktop's default handler ("xdg-open", looked up on PATH, started directly,
// never through a shell). Returns 0 once the handler has started, -1 when it could not be
// started (no such program, no process left). The handler is not waited for here: it may run
// as long as the browser it opens, and the caller is usually the loop thread. A helper thread
// reaps it when it ends.
int SystemOpen(const std::string& url);

// Names the calling thread for the system; a name longer than 15 bytes is refused by the
// system and ignored here.
void SetThreadName(const char* name);

// libuv writes with write(2), which raises SIGPIPE when the peer has gone, and SIGPIPE ends the
// process by default. Blocked on the calling (loop) thread, such a write fails with EPIPE
// instead; the process's own handling of the signal is left alone. Cheap after the first call.
void BlockSigpipeOnThisThread();

}  // namespace discord::util
