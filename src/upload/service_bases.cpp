/*
 * Checks replacement addresses given as flags and lays them over a set of service hosts. The table
 * kFlags ties each flag to the field it fills, and is_flag(), set() and empty() all work from it.
 * usage() and apply() spell the flags and fields out themselves, so a new flag has to be added
 * there too.
 */
#include "upload/service_bases.h"

#include "upload/url.h"

namespace upload {
namespace {

struct Flag {
  std::string_view name;
  // A pointer to a member names a field without an object, which lets one constant table serve
  // every ServiceBases.
  std::optional<std::string> ServiceBases::*host;
};

constexpr Flag kFlags[] = {
    {"--tolvane-base", &ServiceBases::tolvane},
    {"--tolvane-share-base", &ServiceBases::tolvane_share},
    {"--tolvane-storage-base", &ServiceBases::tolvane_storage},
    {"--gofile-upload-base", &ServiceBases::gofile_upload},
    {"--gofile-api-base", &ServiceBases::gofile_api},
    {"--gofile-share-base", &ServiceBases::gofile_share},
};

const Flag* find_flag(std::string_view name) {
  for (const auto& flag : kFlags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

// "https://host[:port]" to the "host[:port]" the upload clients are configured with.
tl::expected<std::string, std::string> host_of_base(std::string_view flag, std::string_view base) {
  // Parts that host[:port] cannot carry are refused, not dropped. A path of "/" is let through
  // because it adds nothing.
  auto url = Url::parse(base);
  if (!url || url->scheme() != "https" || url->host().empty() || !url->username().empty() ||
      url->password() || url->query() || url->fragment() ||
      (url->path() != "/" && !url->path().empty())) {
    return tl::make_unexpected(std::string(flag) + " needs an https://host[:port] address, not " +
                               std::string(base));
  }
  return url->host_and_port();
}

}  // namespace

std::string ServiceBases::usage() {
  return "  [--tolvane-base URL] [--tolvane-share-base URL] [--tolvane-storage-base URL]\n"
         "  [--gofile-upload-base URL] [--gofile-api-base URL] [--gofile-share-base URL]\n"
         "Each URL is an https://host[:port] base replacing a built-in service address.\n";
}

bool ServiceBases::is_flag(std::string_view name) { return find_flag(name) != nullptr; }

tl::expected<void, std::string> ServiceBases::set(std::string_view name, std::string_view base) {
  const Flag* flag = find_flag(name);
  if (flag == nullptr) return tl::make_unexpected("unknown argument " + std::string(name));
  auto host = host_of_base(name, base);
  if (!host) return tl::make_unexpected(std::move(host).error());
  // Reached only with a valid base: a refused one leaves the earlier value in place, and a
  // repeated flag replaces it.
  this->*(flag->host) = std::move(*host);
  return {};
}

bool ServiceBases::empty() const {
  for (const auto& flag : kFlags) {
    if (this->*(flag.host)) return false;
  }
  return true;
}

UploadService::Hosts ServiceBases::apply(UploadService::Hosts hosts) const {
  auto& tolvane_hosts = hosts.tolvane;
  // Must come before the two narrower flags, which then override it whatever their order on the
  // command line. With tolvane "a" and tolvane_share "b", api and storage become "a" and share
  // becomes "b".
  if (tolvane) tolvane_hosts.api = tolvane_hosts.share = tolvane_hosts.storage = *tolvane;
  if (tolvane_share) tolvane_hosts.share = *tolvane_share;
  if (tolvane_storage) tolvane_hosts.storage = *tolvane_storage;
  if (gofile_upload) hosts.gofile.upload = *gofile_upload;
  if (gofile_api) hosts.gofile.api = *gofile_api;
  if (gofile_share) hosts.gofile.share = *gofile_share;
  return hosts;
}

}  // namespace upload
