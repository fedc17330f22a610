#include "scanner/testing/corpus.h"

#include <array>
#include <string_view>
#include <utility>

namespace scanner::testing {
namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
  std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }

  template <typename Array>
  std::string_view pick(const Array& items) {
    return items[below(items.size())];
  }

 private:
  std::uint64_t state_;
};

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kAlnum =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kBase64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kDigits = "0123456789";

constexpr std::array<std::string_view, 40> kWords = {"value",     "request",     "buffer",
                                                     "result",    "handler",     "config",
                                                     "session",   "index",       "parse",
                                                     "render",    "commit",      "update",
                                                     "stream",    "record",      "message",
                                                     "client",    "server",      "cache",
                                                     "token",     "second",      "section",
                                                     "secretary", "keyboard",    "apis",
                                                     "private",   "nonce_count", "credentials_path",
                                                     "signal",    "bearing",     "password_hint",
                                                     "user",      "limit",       "offset",
                                                     "window",    "draft",       "upload",
                                                     "history",   "scanner",     "worker",
                                                     "payload"};

constexpr std::array<std::string_view, 12> kProse = {
    "L\u2019\u00e9t\u00e9 dernier, le caf\u00e9 \u00e9tait ferm\u00e9\u00a0; nous sommes "
    "all\u00e9s ailleurs.",
    "\u00dcber die Br\u00fccke f\u00e4hrt ein gro\u00dfer Zug \u2014 p\u00fcnktlich.",
    "\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440! \u042d\u0442\u043e "
    "\u0442\u0435\u0441\u0442.",
    "\u6771\u4eac\u3068\u5927\u962a\u306e\u9593\u3092\u65b0\u5e79\u7dda\u3067\u79fb\u52d5"
    "\u3057\u307e\u3057\u305f\u3002",
    "The quick brown fox jumps over the lazy dog, twice.",
    "Se\u00f1or Mu\u00f1oz pidi\u00f3 una pi\u00f1a colada \u2018bien fr\u00eda\u2019.",
    "Za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144 \u2014 "
    "zdanie testowe.",
    "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf"
    " \u03b3\u03b9\u03b1 \u03b4\u03bf\u03ba\u03b9\u03bc\u03ae.",
    "Combining marks: e\u0301 a\u0300 o\u0308 n\u0303 and a zero\u200bwidth space.",
    "Release notes \u2022 fixed the parser \u2022 faster start-up \u2022 fewer crashes.",
    "\uc548\ub155\ud558\uc138\uc694, \uc138\uacc4! \ud14c\uc2a4\ud2b8 \ubb38\uc7a5\uc785\ub2c8"
    "\ub2e4.",
    "Emoji in logs \U0001F680 happen \U0001F600 more than one thinks."};

// Lines of source code, log lines, JSON records and minified statements, with placeholders.
constexpr std::array<std::string_view, 7> kCodeLines = {
    "int <w>_<w> = compute_<w>(arg, \"<w>\");\n",
    "def <w>_handler(self, <w>):\n",
    "// TODO: <p>\n",
    "fetch(\"https://example.com/<w>/<d6>?page=2\");\n",
    "auto some_really_long_identifier_for_<w>_and_more = make_unique_<w>();\n",
    "if (<w> != nullptr && <w>.size() > 42) { return false; }\n",
    "const <w>Key = process.env.<w>;\n",
};
constexpr std::pair<std::string_view, std::string_view> kLogLine = {
    "2026-12-17T10:<d2>:<d2>.<d3>Z WARN [worker-<d1>] request id=<h8>-<h4>-4<h3>-a<h3>-<h12> "
    "path=/api/v1/<w> status=200 duration_ms=<d2> user=<w>\n",
    "2026-12-17T10:<d2>:<d2>.<d3>Z INFO [worker-<d1>] request id=<h8>-<h4>-4<h3>-a<h3>-<h12> "
    "path=/api/v1/<w> status=200 duration_ms=<d2> user=<w>\n"};
constexpr std::string_view kJsonItem =
    "  {\"id\": <d5>, \"name\": \"<w> <w>\", \"token_count\": <d3>, \"checksum\": \"<h40>\", "
    "\"tags\": [\"<w>\", \"<w>\"], \"enabled\": true}";
constexpr std::string_view kMinifiedStatement =
    "function <w>(a,b){return a.<w>(b)||\"<a12>\"};var <w>=<d3>;";

// One planted secret of every rule, and an entropy blob.
constexpr std::array<std::string_view, 16> kSecrets = {
    "-----BEGIN RSA PRIVATE KEY-----\n<b64>\n<b64>\n<b64>\n-----END RSA PRIVATE KEY-----\n",
    "token: ghp_<a36>\n",
    "gitlab = \"glpat-<a20>\"\n",
    "key AKIA<u16> in use\n",
    "aws_secret_access_key = <b40>\n",
    "slack xoxb-<d12>-<a24>\n",
    "hook https://discord.com/api/webhooks/<d18>/<a68>\n",
    "stripe sk_live_<a24>\n",
    "maps AIza<a35>\n",
    "jwt eyJ<a20>.<a30>.<a43>\n",
    "Authorization: Bearer <a40>\n",
    "\nDB_PASSWORD=<a12>\n",
    "{\"api_key\": \"<a16>\"}\n",
    "nonce=<b40>\n",
    "blob <b30> end\n",
    "blob <b60> end\n",
};

// Near misses and oddities: keywords without values, blank lines before an assignment,
// characters that fold into ASCII letters, accents and marks next to tokens, Unicode spaces.
constexpr std::array<std::string_view, 12> kNearMisses = {
    "\n\n   \n\t\nAPI_TOKEN = <a10>\n",
    "\u017fecret_access_key=<b36>\n",
    "API_\u212aEY=abcdef\n",
    "\u00e9AKIA<u16> e\u0301ghp_<a20>\n",
    "Bearer\u3000<a25>\u00a0AKIA<u16>\n",
    "password:'short' token token token secret: x\n",
    "-----BEGIN PUBLIC KEY-----\nhttp://discord.com/api/webhooks/1234567890/<a30>\n",
    "export API_KEY=abcdef\n  x_private_key_y  =  value123\n",
    "MY_TOKEN=<a4>\ncredential: '<b32>'\n",
    "\u00a0\u2003SECRET_KEY=\u00a0abcdef sk_test_<a20>\u0301\n",
    "https://canary.discordapp.com/api/webhooks/<d10>/<a20>\u00e9\n",
    "signing-key = \"<b33>\" passwd=\"12345678\"\n",
};

class Writer {
 public:
  Writer(const CorpusOptions& options) : options_(options), random_(options.seed) {}

  std::string run() {
    out_.reserve(options_.bytes + 64 * 1024);
    std::size_t next_secret = options_.secret_every;
    while (out_.size() < options_.bytes) {
      section();
      if (options_.secret_every != 0 && out_.size() >= next_secret) {
        secret();
        if (options_.tricky) tricky();
        next_secret =
            out_.size() + options_.secret_every / 2 + random_.below(options_.secret_every);
      }
    }
    if (options_.single_line) {
      for (char& c : out_) {
        if (c == '\n' || c == '\r') c = ' ';
      }
    }
    return std::move(out_);
  }

 private:
  void chars(std::string_view alphabet, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out_ += alphabet[random_.below(alphabet.size())];
  }
  std::string_view word() { return random_.pick(kWords); }

  void section() {
    switch (random_.below(16)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        code();
        break;
      case 5:
      case 6:
      case 7:
        log();
        break;
      case 8:
      case 9:
        json();
        break;
      case 10:
        base64_blob();
        break;
      case 11:
        hex_blob();
        break;
      case 12:
        minified();
        break;
      case 13:
        prose();
        break;
      case 14:
        crlf_config();
        break;
      default:
        markdown();
        break;
    }
  }

  void code() {
    for (std::size_t line = random_.between(5, 40); line > 0; --line) {
      out_.append(random_.below(3) * 4, ' ');
      expand(random_.pick(kCodeLines));
    }
  }
  void log() {
    for (std::size_t line = random_.between(5, 30); line > 0; --line) {
      expand(random_.below(5) == 0 ? kLogLine.first : kLogLine.second);
    }
  }
  void json() {
    out_ += "{\"items\": [\n";
    for (std::size_t item = random_.between(2, 12); item > 0; --item) {
      expand(kJsonItem);
      out_ += item > 1 ? ",\n" : "\n";
    }
    out_ += "]}\n";
  }
  void base64_blob() {
    bool wrapped = random_.below(2) == 0;
    std::size_t length = random_.between(512, 8192);
    for (std::size_t i = 0; i < length; i += 76) {
      chars(kBase64, 76);
      if (wrapped) out_ += '\n';
    }
    out_ += "==\n";
  }

  void hex_blob() {
    for (std::size_t line = random_.between(4, 40); line > 0; --line) {
      chars(kHex, 64);
      out_ += '\n';
    }
  }

  void minified() {
    std::size_t length = random_.between(4096, 16384);
    std::size_t start = out_.size();
    while (out_.size() - start < length) expand(kMinifiedStatement);
    out_ += '\n';
  }
  void prose() {
    for (std::size_t line = random_.between(3, 12); line > 0; --line) {
      out_ += random_.pick(kProse);
      out_ += random_.below(3) == 0 ? "\n\n" : " ";
    }
    out_ += '\n';
  }

  void crlf_config() {
    for (std::size_t line = random_.between(3, 15); line > 0; --line) expand("<w>.<w> = <a5>\r\n");
  }

  void markdown() { expand("## <w> <w>\n\n- [x] <p>\n---\n\n"); }

  // Appends `pattern` with every "<class><count>" in angle brackets replaced by that many random
  // characters of the class: a alphanumeric, u upper case, d digits, b base64, h hexadecimal.
  void expand(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      if (pattern[i] != '<') {
        out_ += pattern[i];
        continue;
      }
      std::size_t close = pattern.find('>', i);
      char kind = pattern[i + 1];
      if (kind == 'w' || kind == 'p') {
        out_ += kind == 'w' ? word() : random_.pick(kProse);
        i = close;
        continue;
      }
      std::size_t count = std::stoul(std::string(pattern.substr(i + 2, close - i - 2)));
      std::string_view alphabet = kind == 'a'   ? kAlnum
                                  : kind == 'u' ? kUpper
                                  : kind == 'd' ? kDigits
                                  : kind == 'b' ? kBase64
                                                : kHex;
      chars(alphabet, count);
      i = close;
    }
  }

  void secret() { expand(random_.pick(kSecrets)); }
  void tricky() { expand(random_.pick(kNearMisses)); }

  const CorpusOptions& options_;
  Random random_;
  std::string out_;
};

}  // namespace

std::string make_corpus(const CorpusOptions& options) { return Writer(options).run(); }

const std::vector<AdversarialShape>& adversarial_shapes() {
  // U+017F (long s) makes the caseless rules search a folded copy of the text.
  static const std::vector<AdversarialShape> shapes = {
      {"PRIVATE_KEY", "", "-----BEGIN OPENSSH PRIVATE KEY---- ", ""},
      {"GITHUB_TOKEN", " ", "github_pat_", "\u00e9"},
      {"GITHUB_TOKEN short", " ", "ghp_abcdefghij0123456789_", ""},
      {"GITLAB_TOKEN", " glpat-", "abcdefghij", "\u00e9"},
      {"AWS_ACCESS_KEY", " ", "AKIA", ""},
      {"AWS_SECRET_KEY", "", "aws_secret_access_key = ", ""},
      {"AWS_SECRET_KEY long s", "\u017f ", "aws_secret_access_key = ", ""},
      {"SLACK_TOKEN", " xoxb-", "abcdefghij", "\u00e9"},
      {"DISCORD_WEBHOOK", "", "https://discord.com/api/webhooks/0123456789/aaaaaaaaaaaaaaaaaaa ",
       ""},
      {"STRIPE_KEY", " sk_live_", "abcdefghij", "\u00e9"},
      {"GOOGLE_API_KEY", " ", "AIza", ""},
      {"JWT", " ", "eyJ-", ""},
      {"JWT short last part", " ", "eyJ-", "", 1024, ".abcdefgh.abcdefg "},
      {"BEARER_TOKEN", "", "Bearer ", ""},
      {"BEARER_TOKEN long s", "\u017f ", "Bearer ", ""},
      {"SENSITIVE_ENV", "", "API_KEY", "=#\n"},
      {"SENSITIVE_ENV lines", "", "API_KEY", "", 2000, "=#\n"},
      {"SENSITIVE_ENV long s", "\u017f\n", "API_KEY", "", 2000, "=#\n"},
      {"SENSITIVE_VALUE", "password=\"", "password=", "\n"},
      {"SENSITIVE_VALUE long s", "\u017f password=\"", "password=", "\n"},
      {"HIGH_ENTROPY_CONTEXT", "", "nonce=", ""},
      {"HIGH_ENTROPY_CONTEXT long s", "\u017f ", "nonce=", ""},
      {"HIGH_ENTROPY", " ", "a", "\u00e9"},
  };
  return shapes;
}

std::string make_adversarial(const AdversarialShape& shape, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + shape.head.size() + shape.tail.size() + shape.per_group * shape.unit.size() +
               shape.group_end.size());
  text += shape.head;
  while (text.size() < bytes) {
    for (std::size_t i = 0; i < shape.per_group; ++i) text += shape.unit;
    text += shape.group_end;
  }
  text += shape.tail;
  return text;
}

}  // namespace scanner::testing
