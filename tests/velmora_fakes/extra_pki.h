// Certificates beside the shared test CA, made once per process with the `openssl` command in a
// private folder under TMPDIR (as the shared ones) and removed at a normal exit.
#pragma once

#include "support/test_pki.h"

namespace velmora_fakes {

struct ExtraPki {
  test_support::CertificatePair unknown_ca;  // DNS:localhost, IP:127.0.0.1; CA not trusted
  // One more CA, for a test to trust on its own, and two leaves for localhost that it signed,
  // alike but for their extended key usage: server authentication, or client authentication only.
  std::filesystem::path purpose_ca;
  test_support::CertificatePair server_auth;
  test_support::CertificatePair client_auth_only;
};

// Throws std::runtime_error when `openssl` fails.
const ExtraPki& extra_pki();

}  // namespace velmora_fakes
