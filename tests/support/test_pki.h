#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

struct CertificatePair {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path key;          // PEM, unencrypted
};

// Test certificates, made once per process with the `openssl` command in a private folder under
// TMPDIR (ctest points it into the build tree, so a run that aborts leaves no key in /tmp), removed
// at a normal exit. Every server certificate uses an EC P-256 key and is valid for two days.
class TestPki {
 public:
  // Makes the certificates on first use; throws std::runtime_error when `openssl` fails.
  static const TestPki& get();

  // The test CA; trust it through ScopedTrust.
  const std::filesystem::path& ca_certificate() const { return ca_certificate_; }
  // Signed by the test CA for DNS:localhost and IP:127.0.0.1.
  const CertificatePair& localhost() const { return localhost_; }
  // Signed by the test CA, but only for DNS:wrong.example.
  const CertificatePair& wrong_name() const { return wrong_name_; }
  // For DNS:localhost and IP:127.0.0.1, signed by itself.
  const CertificatePair& self_signed() const { return self_signed_; }

 private:
  TestPki();
  std::filesystem::path folder_;
  std::filesystem::path ca_certificate_;
  CertificatePair localhost_;
  CertificatePair wrong_name_;
  CertificatePair self_signed_;
};

// Runs the `openssl` command with `args` (no shell, output discarded); throws
// std::runtime_error when it fails. For tests that need certificates of their own.
void run_openssl(std::vector<std::string> args);

// Makes the process trust the test CA (and only it) through SSL_CERT_FILE, the variable that
// OpenSSL's default paths and our HTTPS clients honour, for the life of the object; the old
// value comes back afterwards. Create it before starting threads that read the environment.
class ScopedTrust {
 public:
  ScopedTrust();
  ~ScopedTrust();
  ScopedTrust(const ScopedTrust&) = delete;
  ScopedTrust& operator=(const ScopedTrust&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace test_support
