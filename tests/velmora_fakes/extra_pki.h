// A server certificate for localhost signed by a CA that nobody trusts, beside the shared test
// CA. Made once per process with the `openssl` command, removed at exit.
#pragma once

#include "support/test_pki.h"

namespace velmora_fakes {

struct ExtraPki {
  test_support::CertificatePair unknown_ca;  // DNS:localhost, IP:127.0.0.1; CA not trusted
};

// Throws std::runtime_error when `openssl` fails.
const ExtraPki& extra_pki();

}  // namespace velmora_fakes
