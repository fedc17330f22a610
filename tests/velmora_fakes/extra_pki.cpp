/*
 * Makes two certificate authorities and three leaf certificates by running the `openssl` command,
 * and hands out their paths. The first call of extra_pki() constructs one static Holder, whose
 * constructor makes the folder and then each CA before the leaves it signs. Later calls return the
 * same paths, which hold until the Holder is destroyed at exit and takes the folder with it.
 */
#include "velmora_fakes/extra_pki.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace velmora_fakes {
namespace {

namespace fs = std::filesystem;

void openssl(std::vector<std::string> args) {
  args.insert(args.begin(), "openssl");
  // These pointers refer to the strings inside `args`, so the program name is inserted before this
  // loop: a later insertion could move the strings and leave the pointers dangling.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // A failed spawn is tested first, because `pid` then names no child to wait for. A child ended
  // by a signal counts as a failure, just as a non-zero exit status does.
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    throw std::runtime_error("openssl " + args[1] + " failed");
  }
}

const std::vector<std::string> kKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};

struct Holder {
  fs::path folder;
  ExtraPki pki;

  Holder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-pki.XXXXXX";
    // mkdtemp() replaces the X's in place, so `pattern` holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no certificate folder");
    folder = pattern;
    make_ca("unknown", "/CN=Unknown Test CA");
    pki.unknown_ca = make_leaf("unknown", "leaf", "serverAuth");
    pki.purpose_ca = make_ca("purpose", "/CN=Purpose Test CA");
    pki.server_auth = make_leaf("purpose", "server", "serverAuth");
    pki.client_auth_only = make_leaf("purpose", "client", "clientAuth");
  }
  ~Holder() {
    // The overload with an error code does not report a failed removal by throwing, which would
    // end the process from a destructor.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // Writes <name>.pem and <name>.key; returns the certificate.
  fs::path make_ca(const std::string& name, const std::string& subject) {
    std::vector<std::string> args = {"req", "-x509"};
    args.insert(args.end(), kKey.begin(), kKey.end());
    args.insert(args.end(),
                {"-keyout", folder / (name + ".key"), "-out", folder / (name + ".pem"), "-days",
                 "2", "-subj", subject, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"});
    openssl(args);
    return folder / (name + ".pem");
  }

  // A leaf for localhost and 127.0.0.1 signed by the CA `ca`, for the extended key `usage`.
  test_support::CertificatePair make_leaf(const std::string& ca, const std::string& name,
                                          const std::string& usage) {
    // CAs and leaves share one folder and one naming scheme, so a leaf must not have the name of a
    // CA: it would overwrite that CA's certificate and key.
    test_support::CertificatePair pair{folder / (name + ".pem"), folder / (name + ".key")};
    const fs::path request = folder / (name + ".csr"), extensions = folder / (name + ".ext");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before `openssl` reads it below.
    std::ofstream(extensions) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                 "basicConstraints=critical,CA:FALSE\n"
                                 "extendedKeyUsage="
                              << usage << "\n";
    std::vector<std::string> args = {"req", "-new"};
    args.insert(args.end(), kKey.begin(), kKey.end());
    args.insert(args.end(), {"-keyout", pair.key, "-out", request, "-subj", "/CN=localhost"});
    openssl(args);
    openssl({"x509", "-req", "-in", request, "-CA", folder / (ca + ".pem"), "-CAkey",
             folder / (ca + ".key"), "-CAcreateserial", "-out", pair.certificate, "-days", "2",
             "-extfile", extensions});
    return pair;
  }
};

}  // namespace

const ExtraPki& extra_pki() {
  static Holder holder;
  return holder.pki;
}

}  // namespace velmora_fakes
