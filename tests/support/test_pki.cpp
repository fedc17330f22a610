/*
 * Makes a throwaway certificate authority and the certificates it signs by running the `openssl`
 * command, and points SSL_CERT_FILE at that authority. The first TestPki::get() does all the work
 * in one temporary folder, which a static holder removes at exit. ScopedTrust calls get() itself,
 * so using it is enough to create the certificates.
 */
#include "support/test_pki.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace test_support {
namespace {

namespace fs = std::filesystem;

}  // namespace

void run_openssl(std::vector<std::string> args) {
  args.insert(args.begin(), "openssl");
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must not change until execvp has used
  // them. execvp also needs the closing null.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execvp("openssl", argv.data());
    // Reached only when execvp fails; the parent sees 127 as a failure. _exit skips the exit
    // handlers copied from the parent, which could otherwise remove the certificate folder while
    // the tests still use it.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait while the child is still running, so it is repeated.
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const auto& arg : args) line += arg + " ";
    throw std::runtime_error("openssl failed: " + line);
  }
}

namespace {

const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Takes two steps: a new key with a signing request, then a certificate made from that request by
// the CA. The names go in through the extension file, since `x509 -req` does not carry over
// extensions from the request by default.
CertificatePair signed_leaf(const fs::path& folder, const std::string& name, const std::string& san,
                            const fs::path& ca_cert, const fs::path& ca_key) {
  CertificatePair pair{folder / (name + ".pem"), folder / (name + ".key")};
  fs::path request = folder / (name + ".csr");
  fs::path extensions = folder / (name + ".ext");
  std::ofstream(extensions) << "subjectAltName=" << san
                            << "\nbasicConstraints=critical,CA:FALSE\n"
                               "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
  run_openssl(join({"req", "-new"},
                   join(kNewKey, {"-keyout", pair.key, "-out", request, "-subj", "/CN=" + name})));
  run_openssl({"x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
               "-out", pair.certificate, "-days", "2", "-extfile", extensions});
  return pair;
}

}  // namespace

TestPki::TestPki() {
  // An empty TMPDIR counts as unset.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/parvela-pki.XXXXXX";
  // mkdtemp replaces the X's in place and opens the folder to its owner only, so `pattern` holds
  // the real path only after this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create the certificate folder");
  folder_ = pattern;

  ca_certificate_ = folder_ / "ca.pem";
  fs::path ca_key = folder_ / "ca.key";
  // Has to run before the signed_leaf() calls, which read both the CA certificate and its key.
  run_openssl(
      join({"req", "-x509"},
           join(kNewKey, {"-keyout", ca_key, "-out", ca_certificate_, "-days", "2", "-subj",
                          "/CN=Parvela Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                          "-addext", "keyUsage=critical,keyCertSign,cRLSign"})));
  localhost_ =
      signed_leaf(folder_, "localhost", "DNS:localhost,IP:127.0.0.1", ca_certificate_, ca_key);
  wrong_name_ = signed_leaf(folder_, "wrong.example", "DNS:wrong.example", ca_certificate_, ca_key);
  // Names the same hosts as `localhost_`, so a client that trusts only the test CA can refuse it
  // for its issuer alone.
  self_signed_ = {folder_ / "self-signed.pem", folder_ / "self-signed.key"};
  run_openssl(join({"req", "-x509"},
                   join(kNewKey, {"-keyout", self_signed_.key, "-out", self_signed_.certificate,
                                  "-days", "2", "-subj", "/CN=localhost", "-addext",
                                  "subjectAltName=DNS:localhost,IP:127.0.0.1"})));
}

const TestPki& TestPki::get() {
  // Made once, removed when the process ends.
  struct Holder {
    TestPki pki;
    ~Holder() {
      std::error_code ignored;
      fs::remove_all(pki.folder_, ignored);
    }
  };
  // Initialised once even when threads race here. If the constructor throws, the next call tries
  // again.
  static Holder holder;
  return holder.pki;
}

ScopedTrust::ScopedTrust() {
  // Copied into a string because setenv may invalidate the pointer from getenv. An empty
  // `previous_` means the variable was unset, which differs from set but empty.
  if (const char* old = std::getenv("SSL_CERT_FILE")) previous_ = old;
  setenv("SSL_CERT_FILE", TestPki::get().ca_certificate().c_str(), 1);
}

ScopedTrust::~ScopedTrust() {
  if (previous_) {
    setenv("SSL_CERT_FILE", previous_->c_str(), 1);
  } else {
    unsetenv("SSL_CERT_FILE");
  }
}

}  // namespace test_support
