#pragma once

#include <thread>

namespace parvela {

// Starts OpenSSL's one-time set-up (its configuration, its providers, the TLS method's
// algorithms) on a thread of its own. The chat client makes its TLS contexts during setup, and the
// first context of the process pays for that set-up; started before the shell, it is done by then
// and off the path to the first page. The thread is joined when the returned object goes, so an
// early return of the program never ends the process while OpenSSL is half set up. Without a
// thread to spare nothing is started and the first context pays, as it would have.
std::jthread warm_up_tls();

}  // namespace parvela
