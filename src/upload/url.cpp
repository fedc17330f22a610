/*
 * Turns text into a URL's separate parts, resolves references against it and writes it back as
 * text. parse() does the main work: it cuts the input into scheme, user info, host, port, path,
 * query and fragment, and stores each in a normal form. join() rebuilds a full text from the
 * stored parts and the reference and parses it again, so one set of rules covers both. Only http
 * and https are taken apart; other schemes keep their remainder as one opaque string that join()
 * refuses. Errors are returned as short texts.
 */
#include "upload/url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace upload {
namespace {

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }
// Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61), so one range covers both cases.
bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class EncodeSet { kPath, kQuery, kFragment, kUserinfo };

// '%' is in none of the sets, so escapes already present pass through unchanged and encoding twice
// gives the same text as once; join() depends on this.
bool needs_encoding(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e || c == ' ' || c == '"' || c == '<' || c == '>') return true;
  switch (set) {
    case EncodeSet::kFragment:
      return c == '`';
    case EncodeSet::kQuery:
      return c == '#' || c == '\'';
    case EncodeSet::kPath:
      return c == '#' || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::kUserinfo:
      return c == '#' || c == '?' || c == '`' || c == '{' || c == '}' || c == '/' || c == ':' ||
             c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' ||
             c == '|';
  }
  return false;
}

void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : in) {
    if (needs_encoding(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both hex digits have to exist and be valid: "%41" becomes "A", while "%4" and "%zz" are
    // copied as they stand.
    if (in[i] == '%' && i + 2 < in.size() && hex_value(in[i + 1]) >= 0 &&
        hex_value(in[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return std::nullopt;
}

// One IPv4 number in decimal, octal (leading 0) or hexadecimal (leading 0x).
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // A lone "0" stays decimal; "017" is octal 15, and "08" fails because 8 is no octal digit.
  int base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    base = 8;
    text.remove_prefix(1);
  }
  // A bare "0x" counts as zero.
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The dot-separated labels of a host; a single trailing dot ends the last label.
std::vector<std::string_view> host_labels(std::string_view host) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  // The loop runs one step past the end to push the last label, so even an empty host yields one
  // and back() is valid.
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      labels.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
  return labels;
}

// Hosts whose last label is a number are IPv4 addresses (or invalid).
bool ends_in_number(std::string_view host) {
  std::string_view last = host_labels(host).back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); })) {
    return true;
  }
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::all_of(last.begin() + 2, last.end(), [](char c) { return hex_value(c) >= 0; });
}

tl::expected<std::string, std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = host_labels(host);
  if (parts.size() > 4) return tl::make_unexpected(std::string("invalid IPv4 address"));
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return tl::make_unexpected(std::string("invalid IPv4 address"));
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return tl::make_unexpected(std::string("invalid IPv4 address"));
  }
  // The last part fills the bytes the others leave: with four parts it must be below 256, with two
  // below 2^24, with one below 2^32.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return tl::make_unexpected(std::string("invalid IPv4 address"));
  std::uint64_t address = numbers.back();
  // Parts 127 and 1 give 127 * 2^24 + 1, whose four bytes print as 127, 0, 0 and 1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xff);
  }
  return out;
}

tl::expected<std::string, std::string> parse_host(std::string_view input) {
  if (input.empty()) return tl::make_unexpected(std::string("empty host"));
  if (input.front() == '[') {
    if (input.back() != ']') return tl::make_unexpected(std::string("invalid IPv6 address"));
    std::string inner(input.substr(1, input.size() - 2));
    std::array<unsigned char, 16> bytes{};
    // Going to bytes and back gives one spelling for each address, whatever zeros or letter case
    // came in.
    if (inet_pton(AF_INET6, inner.c_str(), bytes.data()) != 1) {
      return tl::make_unexpected(std::string("invalid IPv6 address"));
    }
    std::array<char, INET6_ADDRSTRLEN> text{};
    inet_ntop(AF_INET6, bytes.data(), text.data(), text.size());
    std::string bracketed = "[";
    bracketed += text.data();
    bracketed += ']';
    return bracketed;
  }
  // Decoding comes before the character check, so "%2F" is refused as a slash, and a '%' left over
  // after decoding is refused as well.
  std::string host = percent_decode(input);
  for (char& c : host) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80)
      return tl::make_unexpected(std::string("international domain names are not supported"));
    if (byte <= 0x20 || byte == 0x7f ||
        std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos) {
      return tl::make_unexpected(std::string("invalid domain character"));
    }
    c = lower(c);
  }
  // Tested on the decoded, lower-case host, so a number written with escapes is still read as an
  // IPv4 address.
  if (ends_in_number(host)) return parse_ipv4(host);
  return host;
}

// Resolves "." and ".." segments; backslashes count as slashes in special URLs.
std::string normalise_path(std::string_view raw) {
  std::vector<std::string> segments;
  if (!raw.empty() && (raw.front() == '/' || raw.front() == '\\')) raw.remove_prefix(1);
  std::size_t start = 0;
  auto is_dot = [](std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; };
  auto is_dot_dot = [&](std::string_view s) {
    if (s.size() < 2) return false;
    std::string lowered;
    for (char c : s) lowered += lower(c);
    return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
  };
  for (std::size_t i = 0; i <= raw.size(); ++i) {
    if (i != raw.size() && raw[i] != '/' && raw[i] != '\\') continue;
    std::string_view segment = raw.substr(start, i - start);
    bool last = i == raw.size();
    // ".." drops the segment before it, or nothing at the root; at the end it leaves an empty
    // segment for the closing slash, so "/a/b/.." becomes "/a/".
    if (is_dot_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      // Encoded only after the dot checks, which also accept the escaped form "%2e".
      append_encoded(encoded, segment, EncodeSet::kPath);
      segments.push_back(std::move(encoded));
    }
    start = i + 1;
  }
  std::string path;
  for (const auto& segment : segments) path += "/" + segment;
  return path.empty() ? "/" : path;
}

}  // namespace

tl::expected<Url, std::string> Url::parse(std::string_view text) {
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  // Tabs and line breaks are dropped anywhere in the text, not only at its ends.
  std::string input;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  Url url;
  std::size_t colon = input.find(':');
  // "/path" and ":x" fail here; join() takes such a failure as the sign of a relative reference.
  if (colon == std::string::npos || colon == 0 || !is_alpha(input[0])) {
    return tl::make_unexpected(std::string("relative URL without a base"));
  }
  for (std::size_t i = 0; i < colon; ++i) {
    char c = input[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') {
      return tl::make_unexpected(std::string("relative URL without a base"));
    }
    url.scheme_ += lower(c);
  }
  std::string_view rest = std::string_view(input).substr(colon + 1);

  // A scheme with a default port gets the full split; "mailto:x" keeps "x" as its path and has no
  // host.
  if (!default_port(url.scheme_)) {
    url.opaque_ = true;
    url.path_ = std::string(rest);
    return url;
  }

  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::size_t authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  // The last '@' ends the user info, so "a@b@host" has the user "a%40b" and the host "host".
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    std::size_t split = userinfo.find(':');
    append_encoded(url.username_, userinfo.substr(0, split), EncodeSet::kUserinfo);
    if (split != std::string_view::npos) {
      std::string password;
      append_encoded(password, userinfo.substr(split + 1), EncodeSet::kUserinfo);
      // "user:@host" is stored without a password, the same as "user@host".
      if (!password.empty()) url.password_ = std::move(password);
    }
  }

  std::string_view host_text = authority;
  std::size_t port_colon = authority.rfind(':');
  // A ']' after the last colon means the colon is inside an IPv6 host: "[::1]" has no port,
  // "[::1]:8443" has one.
  if (port_colon != std::string_view::npos &&
      authority.find(']', port_colon) == std::string_view::npos) {
    host_text = authority.substr(0, port_colon);
    std::string_view port_text = authority.substr(port_colon + 1);
    if (!port_text.empty()) {
      unsigned value = 0;
      auto [end, ec] =
          std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
      // from_chars stops at the first character it cannot use, so the end is compared to refuse
      // "80a"; 70000 fails the range test.
      if (ec != std::errc() || end != port_text.data() + port_text.size() || value > 65535 ||
          !is_digit(port_text.front())) {
        return tl::make_unexpected(std::string("invalid port number"));
      }
      // The scheme's own port is left unset, so https with 443 and https without a port give equal
      // text.
      if (value != *default_port(url.scheme_)) url.port_ = static_cast<std::uint16_t>(value);
    }
  }
  auto host = parse_host(host_text);
  if (!host) return tl::make_unexpected(host.error());
  url.host_ = std::move(*host);

  // The fragment is cut off before the query, because a '?' after '#' belongs to the fragment.
  std::size_t fragment_start = rest.find('#');
  if (fragment_start != std::string_view::npos) {
    url.fragment_.emplace();
    append_encoded(*url.fragment_, rest.substr(fragment_start + 1), EncodeSet::kFragment);
    rest = rest.substr(0, fragment_start);
  }
  std::size_t query_start = rest.find('?');
  if (query_start != std::string_view::npos) {
    // Set even when nothing follows the mark, so serialize() can write back a lone '?'.
    url.query_.emplace();
    append_encoded(*url.query_, rest.substr(query_start + 1), EncodeSet::kQuery);
    rest = rest.substr(0, query_start);
  }
  url.path_ = normalise_path(rest);
  return url;
}

tl::expected<Url, std::string> Url::join(std::string_view reference) const {
  if (opaque_) return tl::make_unexpected(std::string("cannot join onto an opaque URL"));
  std::string trimmed(reference);
  // A reference that parses alone is absolute and ignores this URL.
  auto parsed = Url::parse(trimmed);
  if (parsed) return parsed;

  std::string origin = scheme_ + "://";
  if (!username_.empty() || password_) {
    origin += username_;
    if (password_) origin += ":" + *password_;
    origin += "@";
  }
  origin += host_and_port();
  std::string_view ref = reference;
  if (ref.starts_with("//") || ref.starts_with("\\\\")) return Url::parse(scheme_ + ":" + trimmed);
  if (ref.starts_with("/") || ref.starts_with("\\")) return Url::parse(origin + trimmed);
  if (ref.starts_with("?")) return Url::parse(origin + path_ + trimmed);
  if (ref.starts_with("#")) {
    return Url::parse(origin + path_ + (query_ ? "?" + *query_ : "") + trimmed);
  }
  // The text after the last slash of the base path is replaced: "c" joined to "/a/b" gives "/a/c".
  return Url::parse(origin + path_.substr(0, path_.rfind('/') + 1) + trimmed);
}

std::string Url::host_and_port() const {
  return port_ ? host_ + ":" + std::to_string(*port_) : host_;
}

// The views point into path_, so they are valid only while this URL exists and is not changed.
std::vector<std::string_view> Url::path_segments() const {
  std::vector<std::string_view> segments;
  if (opaque_ || path_.empty()) return segments;
  // Without the leading slash, "/a/" gives "a" and an empty segment, and "/" gives one empty
  // segment.
  std::string_view rest = std::string_view(path_).substr(1);
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '/') {
      segments.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return segments;
}

std::vector<std::pair<std::string, std::string>> Url::query_pairs() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!query_) return pairs;
  std::string_view rest = *query_;
  while (!rest.empty()) {
    std::size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first '=' separates: "a=b=c" gives the value "b=c", and "flag" an empty value.
    std::size_t eq = pair.find('=');
    std::string name(pair.substr(0, eq));
    std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    // '+' has to become a space before decoding, or an escaped plus, "%2B", would turn into a
    // space too.
    std::replace(name.begin(), name.end(), '+', ' ');
    std::replace(value.begin(), value.end(), '+', ' ');
    pairs.emplace_back(percent_decode(name), percent_decode(value));
  }
  return pairs;
}

std::string Url::serialize() const {
  std::string out = scheme_ + ":";
  if (opaque_) return out + path_;
  out += "//";
  if (!username_.empty() || password_) {
    out += username_;
    if (password_) out += ":" + *password_;
    out += "@";
  }
  out += host_and_port() + path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

}  // namespace upload
