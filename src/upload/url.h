#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace upload {

// An absolute URL parsed the way browsers do (WHATWG URL rules) for the "http" and "https"
// schemes: surrounding spaces and controls are ignored, tabs and line breaks dropped, the
// scheme and host lower-cased, the default port removed, dot segments resolved and unsafe
// bytes percent-encoded. Other schemes parse only as far as the scheme; the rest is kept
// opaque, which is enough for callers that refuse every scheme but "https".
//
// Hosts are ASCII names, IPv4 addresses (normalised to dotted decimal) or bracketed IPv6
// addresses; internationalised names are refused rather than converted.
class Url {
 public:
  // Failure texts are short English reasons ("empty host", "invalid port number").
  static tl::expected<Url, std::string> parse(std::string_view text);

  // Resolves a reference against this URL (an absolute path such as "/v1/uploads" replaces
  // the path, query and fragment).
  tl::expected<Url, std::string> join(std::string_view reference) const;

  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::optional<std::string>& password() const { return password_; }
  // Host name or address without the port; empty for opaque URLs.
  const std::string& host() const { return host_; }
  std::optional<std::uint16_t> port() const { return port_; }
  // The host followed by ":" and the port when the port is not the scheme's default: the
  // value that configured service hosts are compared with.
  std::string host_and_port() const;
  const std::string& path() const { return path_; }
  // Absent when the URL has no "?"; empty (but present) for a lone "?".
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Path segments after the leading "/" ("/d/abc/" gives "d", "abc", "").
  std::vector<std::string_view> path_segments() const;
  // The query read as application/x-www-form-urlencoded pairs, decoded, in order.
  std::vector<std::pair<std::string, std::string>> query_pairs() const;

  // The normalised text form.
  std::string serialize() const;

 private:
  std::string scheme_;
  std::string username_;
  std::optional<std::string> password_;
  std::string host_;
  std::optional<std::uint16_t> port_;
  std::string path_;  // opaque URLs keep everything after "scheme:" here
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  bool opaque_ = false;
};

}  // namespace upload
