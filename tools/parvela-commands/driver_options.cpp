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
  return "usage: parvela-commands [--memory-credentials]\n"
         "                        [--tolvane-base URL] [--tolvane-share-base URL]\n"
         "                        [--tolvane-storage-base URL] [--gofile-upload-base URL]\n"
         "                        [--gofile-api-base URL] [--gofile-share-base URL]\n"
         "Each URL is an https://host[:port] base replacing a built-in service address.\n";
}

tl::expected<Options, std::string> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    if (name == "--memory-credentials") {
      options.memory_credentials = true;
      continue;
    }
    struct Flag {
      std::string_view name;
      std::optional<std::string> Options::*host;
    };
    static constexpr Flag kFlags[] = {
        {"--tolvane-base", &Options::tolvane_host},
        {"--tolvane-share-base", &Options::tolvane_share_host},
        {"--tolvane-storage-base", &Options::tolvane_storage_host},
        {"--gofile-upload-base", &Options::gofile_upload_host},
        {"--gofile-api-base", &Options::gofile_api_host},
        {"--gofile-share-base", &Options::gofile_share_host},
    };
    std::optional<std::string>* target = nullptr;
    for (const auto& flag : kFlags) {
      if (flag.name == name) target = &(options.*flag.host);
    }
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
  // A Tolvane Drop base alone stands for its share links and object storage as well.
  auto& tolvane = services.hosts.tolvane;
  if (const auto& host = options.tolvane_host)
    tolvane.api = tolvane.share = tolvane.storage = *host;
  if (options.tolvane_share_host) tolvane.share = *options.tolvane_share_host;
  if (options.tolvane_storage_host) tolvane.storage = *options.tolvane_storage_host;
  if (options.gofile_upload_host) services.hosts.gofile.upload = *options.gofile_upload_host;
  if (options.gofile_api_host) services.hosts.gofile.api = *options.gofile_api_host;
  if (options.gofile_share_host) services.hosts.gofile.share = *options.gofile_share_host;
  return services;
}

}  // namespace driver
