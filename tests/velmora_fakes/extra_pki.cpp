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
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    throw std::runtime_error("openssl " + args[1] + " failed");
  }
}

struct Holder {
  fs::path folder;
  ExtraPki pki;

  Holder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-pki.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no certificate folder");
    folder = pattern;
    const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt",
                                          "ec_paramgen_curve:prime256v1", "-nodes"};
    const fs::path ca = folder / "ca.pem", ca_key = folder / "ca.key";
    std::vector<std::string> args = {"req", "-x509"};
    args.insert(args.end(), key.begin(), key.end());
    args.insert(args.end(), {"-keyout", ca_key, "-out", ca, "-days", "2", "-subj",
                             "/CN=Unknown Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                             "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    openssl(args);

    pki.unknown_ca = {folder / "leaf.pem", folder / "leaf.key"};
    const fs::path request = folder / "leaf.csr", extensions = folder / "leaf.ext";
    std::ofstream(extensions) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
                                 "basicConstraints=critical,CA:FALSE\n"
                                 "extendedKeyUsage=serverAuth\n";
    args = {"req", "-new"};
    args.insert(args.end(), key.begin(), key.end());
    args.insert(args.end(),
                {"-keyout", pki.unknown_ca.key, "-out", request, "-subj", "/CN=localhost"});
    openssl(args);
    openssl({"x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out",
             pki.unknown_ca.certificate, "-days", "2", "-extfile", extensions});
  }
  ~Holder() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

}  // namespace

const ExtraPki& extra_pki() {
  static Holder holder;
  return holder.pki;
}

}  // namespace velmora_fakes
