/*
 * Builds a throwaway certificate authority and a server certificate signed by it, running openssl
 * in a temporary folder. The first request for them does the work, and later requests share the
 * same files until static destruction removes the folder.
 */
#include "discord_fake/discord_pki.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace discord_fake {
namespace {

namespace fs = std::filesystem;

struct Holder {
  fs::path folder;
  DiscordPki pki;

  Holder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp then overwrites the six X characters in
    // this buffer with the real name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/discord-pki.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no certificate folder");
    folder = pattern;
    pki.ca_certificate = folder / "ca.pem";
    const fs::path ca_key = folder / "ca.key";
    const std::string curve = "ec_paramgen_curve:prime256v1";
    test_support::run_openssl(
        {"req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", ca_key, "-out",
         pki.ca_certificate, "-days", "2", "-subj", "/CN=Discord Fake CA", "-addext",
         "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    pki.service = {folder / "service.pem", folder / "service.key"};
    const fs::path request = folder / "service.csr";
    const fs::path extensions = folder / "service.ext";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before openssl reads it.
    std::ofstream(extensions)
        << "subjectAltName=DNS:discord.com,DNS:gateway.discord.gg,DNS:cdn.discordapp.com,"
           "DNS:localhost,IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n"
           "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
    test_support::run_openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", curve, "-nodes",
                               "-keyout", pki.service.key, "-out", request, "-subj",
                               "/CN=discord.com"});
    test_support::run_openssl({"x509", "-req", "-in", request, "-CA", pki.ca_certificate, "-CAkey",
                               ca_key, "-CAcreateserial", "-out", pki.service.certificate, "-days",
                               "2", "-extfile", extensions});
  }
  ~Holder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing out of a destructor.
    fs::remove_all(folder, ignored);
  }
};

}  // namespace

const DiscordPki& discord_service_pki() {
  static Holder holder;
  return holder.pki;
}

}  // namespace discord_fake
