#include "driver_options.h"

#include <memory>
#include <string_view>

#include "secrets/memory_credential_store.h"
#include "upload/url.h"

namespace driver {
namespace {

// "https://host[:port]" to the "host[:port]" the upload clients are configured with.
tl::expected<std::string, std::string> host_of_base(std::string_view option,
                                                    std::string_view base) {
  auto url = upload::Url::parse(base);
  if (!url || url->scheme() != "https" || url->host().empty() || !url->username().empty() ||
      url->password() || url->query() || url->fragment() ||
      (url->path() != "/" && !url->path().empty())) {
    return tl::make_unexpected(std::string(option) + " needs an https://host[:port] address, not " +
                               std::string(base));
  }
  return url->host_and_port();
}

}  // namespace

std::string usage() {
  return "usage: parvela-commands [--memory-credentials] [--tolvane-base URL]\n"
         "                        [--gofile-upload-base URL] [--gofile-api-base URL]\n"
         "                        [--gofile-share-base URL]\n";
}

tl::expected<Options, std::string> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    if (name == "--memory-credentials") {
      options.memory_credentials = true;
      continue;
    }
    std::optional<std::string>* target =
        name == "--tolvane-base"         ? &options.tolvane_host
        : name == "--gofile-upload-base" ? &options.gofile_upload_host
        : name == "--gofile-api-base"    ? &options.gofile_api_host
        : name == "--gofile-share-base"  ? &options.gofile_share_host
                                         : nullptr;
    if (target == nullptr) return tl::make_unexpected("unknown argument " + std::string(name));
    if (i + 1 >= argc) return tl::make_unexpected(std::string(name) + " needs a URL");
    auto host = host_of_base(name, argv[++i]);
    if (!host) return tl::make_unexpected(std::move(host).error());
    *target = std::move(*host);
  }
  return options;
}

state::AppState::Services services(const Options& options) {
  state::AppState::Services services;
  if (options.memory_credentials) {
    services.credentials = std::make_shared<secrets::MemoryCredentialStore>();
  }
  // One Tolvane Drop address serves its API, its share links and its object storage.
  if (const auto& host = options.tolvane_host) {
    services.hosts.tolvane.api = *host;
    services.hosts.tolvane.share = *host;
    services.hosts.tolvane.storage = *host;
  }
  if (options.gofile_upload_host) services.hosts.gofile.upload = *options.gofile_upload_host;
  if (options.gofile_api_host) services.hosts.gofile.api = *options.gofile_api_host;
  if (options.gofile_share_host) services.hosts.gofile.share = *options.gofile_share_host;
  return services;
}

}  // namespace driver
