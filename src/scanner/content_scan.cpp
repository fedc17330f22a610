#include "scanner/content_scan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include <openssl/evp.h>

#include "scanner/anchors.h"
#include "scanner/match_finder.h"
#include "scanner/rules.h"
#include "scanner/text_classes.h"

namespace scanner {
namespace {

using detail::is_continuation;
using detail::kMaxCandidateBytes;
using detail::kMinCandidateBytes;

constexpr double kEntropyThreshold = 4.2;
// The largest number of distinct bytes whose uniform spread, the most entropy they can carry,
// stays below the threshold: log2(18) = 4.17.
constexpr int kMaxDistinctBelowThreshold = 18;
constexpr std::string_view kBullet = "\u2022";

// Characters (UTF-8 lead and ASCII bytes) in [begin, end), eight bytes at a time.
std::uint64_t count_chars(const char* begin, const char* end) {
  std::uint64_t continuations = 0;
  const char* p = begin;
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // A continuation byte has its top bit set and the next one clear; the flags, moved to the
    // low bit of each byte, are summed by one multiplication.
    std::uint64_t flags = (word & ~(word << 1) & 0x8080808080808080ull) >> 7;
    continuations += (flags * 0x0101010101010101ull) >> 56;
  }
  for (; p < end; ++p) continuations += is_continuation(*p);
  return static_cast<std::uint64_t>(end - begin) - continuations;
}

// Line and column of offsets visited in increasing order, so that a whole scan walks its text
// once however many findings it has.
class PositionCursor {
 public:
  explicit PositionCursor(std::string_view text) : text_(text) {}

  struct Position {
    std::uint64_t line;
    std::uint64_t column;
  };

  // `offset` must not be below the previous one.
  Position at(std::size_t offset) {
    const char* p = text_.data() + pos_;
    const char* end = text_.data() + offset;
    const char* after_last_feed = nullptr;
    while (p < end) {
      const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      if (feed == nullptr) break;
      ++line_;
      p = static_cast<const char*>(feed) + 1;
      after_last_feed = p;
    }
    if (after_last_feed != nullptr) {
      column_ = 1 + count_chars(after_last_feed, end);
    } else {
      column_ += count_chars(text_.data() + pos_, end);
    }
    pos_ = offset;
    return {line_, column_};
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t column_ = 1;
};

models::ScanFinding build_finding(std::string_view draft_id, std::string_view file_name,
                                  std::string_view content, std::string_view rule_id,
                                  models::ScanSeverity severity, std::uint64_t start,
                                  std::uint64_t end, bool can_redact, std::string message,
                                  PositionCursor::Position position) {
  models::ScanFinding finding;
  finding.id = finding_id(draft_id, file_name, rule_id, start, end);
  finding.rule_id = std::string(rule_id);
  finding.severity = severity;
  finding.file_name = std::string(file_name);
  finding.line = position.line;
  finding.column = position.column;
  finding.redacted_match = mask_match(content.substr(start, end - start));
  finding.message = std::move(message);
  finding.can_redact = can_redact;
  finding.start = start;
  finding.end = end;
  return finding;
}

// Calls keep(candidate) for each candidate that overlaps none of the rule matches. Both lists
// are walked in start order; candidates never overlap each other, so their ends increase too.
template <typename Keep>
void for_candidates_outside(const RuleMatches& matches, Keep&& keep) {
  std::vector<Span> taken;
  for (const auto& spans : matches.by_rule) taken.insert(taken.end(), spans.begin(), spans.end());
  std::sort(taken.begin(), taken.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::size_t next = 0;
  std::size_t furthest_end = 0;
  for (const Span& candidate : matches.candidates) {
    while (next < taken.size() && taken[next].start < candidate.end) {
      furthest_end = std::max(furthest_end, taken[next].end);
      ++next;
    }
    if (furthest_end <= candidate.start) keep(candidate);
  }
}

// p * log2(p) for p = count / length, for every candidate length and count, computed once with
// exactly the operations the entropy sum would use, so looking a term up changes no result.
class EntropyTerms {
 public:
  EntropyTerms()
      : terms_((kMaxCandidateBytes - kMinCandidateBytes + 1) * (kMaxCandidateBytes + 1)) {
    for (std::size_t length = kMinCandidateBytes; length <= kMaxCandidateBytes; ++length) {
      for (std::size_t count = 1; count <= length; ++count) {
        double p = static_cast<double>(count) / static_cast<double>(length);
        terms_[index(length, count)] = p * std::log2(p);
      }
    }
  }

  double at(std::size_t length, std::size_t count) const { return terms_[index(length, count)]; }

 private:
  static std::size_t index(std::size_t length, std::size_t count) {
    return (length - kMinCandidateBytes) * (kMaxCandidateBytes + 1) + count;
  }

  std::vector<double> terms_;
};

const EntropyTerms& entropy_terms() {
  static const EntropyTerms terms;
  return terms;
}

// SHA-256 with a context kept per thread: a scan makes one id per finding, and setting up a
// fresh context costs several times more than hashing the few bytes of an id.
class Digester {
 public:
  Digester() : digest_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), context_(EVP_MD_CTX_new()) {
    if (digest_ == nullptr || context_ == nullptr) throw std::bad_alloc();
  }
  Digester(const Digester&) = delete;
  Digester& operator=(const Digester&) = delete;
  ~Digester() {
    EVP_MD_CTX_free(context_);
    EVP_MD_free(digest_);
  }

  std::array<std::uint8_t, 32> digest(std::string_view bytes) {
    std::array<std::uint8_t, 32> out{};
    unsigned int length = 0;
    if (EVP_DigestInit_ex(context_, digest_, nullptr) != 1 ||
        EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context_, out.data(), &length) != 1) {
      throw std::bad_alloc();
    }
    return out;
  }

 private:
  EVP_MD* digest_;
  EVP_MD_CTX* context_;
};

Digester& thread_digester() {
  thread_local Digester digester;
  return digester;
}

// 64 lower-case hexadecimal digits, written in place: ids are made once per finding.
std::string lower_hex(const std::array<std::uint8_t, 32>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(digest.size() * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  return text;
}

// A set of byte values, one bit each.
using ByteSet = std::array<std::uint64_t, 4>;

constexpr ByteSet byte_set(std::string_view bytes) {
  ByteSet set{};
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    set[byte >> 6] |= std::uint64_t{1} << (byte & 63);
  }
  return set;
}

// The character classes of the entropy test.
constexpr ByteSet kLowerCase = byte_set("abcdefghijklmnopqrstuvwxyz");
constexpr ByteSet kUpperCase = byte_set("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
constexpr ByteSet kDigits = byte_set("0123456789");
constexpr ByteSet kSymbols = byte_set("+-/=_");

struct Produced {
  // Index into RULES, or kRuleCount for the entropy pass.
  std::size_t kind;
  Span span;
};

}  // namespace

tl::expected<std::vector<models::ScanFinding>, error::AppError> scan_content(
    std::string_view draft_id, std::string_view file_name, std::string_view content,
    bool can_redact) {
  auto matches = find_rule_matches(content);
  if (!matches) return tl::make_unexpected(std::move(matches.error()));

  std::vector<Produced> produced;
  for (std::size_t r = 0; r < kRuleCount; ++r) {
    for (const Span& span : matches->by_rule[r]) {
      produced.push_back({r, span});
    }
  }
  for_candidates_outside(*matches, [&](const Span& candidate) {
    if (is_high_entropy(content.substr(candidate.start, candidate.end - candidate.start))) {
      produced.push_back({kRuleCount, candidate});
    }
  });
  // The matches are all in `produced` now; their memory is better spent on the findings.
  matches = RuleMatches{};

  std::vector<std::size_t> by_start(produced.size());
  std::iota(by_start.begin(), by_start.end(), 0);
  std::stable_sort(by_start.begin(), by_start.end(), [&](std::size_t a, std::size_t b) {
    return produced[a].span.start < produced[b].span.start;
  });
  std::vector<PositionCursor::Position> positions(produced.size());
  PositionCursor cursor(content);
  for (std::size_t i : by_start) positions[i] = cursor.at(produced[i].span.start);

  // One message per kind, built once rather than once per finding.
  std::array<std::string, kRuleCount + 1> messages;
  for (std::size_t r = 0; r < kRuleCount; ++r) messages[r] = finding_message(RULES[r].id);
  messages[kRuleCount] = finding_message(kHighEntropyRuleId);

  std::vector<models::ScanFinding> findings;
  findings.reserve(produced.size());
  for (std::size_t i = 0; i < produced.size(); ++i) {
    const Produced& p = produced[i];
    bool entropy = p.kind == kRuleCount;
    findings.push_back(
        build_finding(draft_id, file_name, content, entropy ? kHighEntropyRuleId : RULES[p.kind].id,
                      entropy ? models::ScanSeverity::low : RULES[p.kind].severity, p.span.start,
                      p.span.end, can_redact, messages[p.kind], positions[i]));
  }
  return findings;
}

models::ScanFinding make_finding(std::string_view draft_id, std::string_view file_name,
                                 std::string_view content, std::string_view rule_id,
                                 models::ScanSeverity severity, std::uint64_t start,
                                 std::uint64_t end, bool can_redact) {
  PositionCursor cursor(content);
  return build_finding(draft_id, file_name, content, rule_id, severity, start, end, can_redact,
                       finding_message(rule_id), cursor.at(start));
}

std::string finding_id(std::string_view draft_id, std::string_view file_name,
                       std::string_view rule_id, std::uint64_t start, std::uint64_t end) {
  // Built in one buffer and hashed in one update: per-call overhead of the digest dominates for
  // inputs this short.
  std::string input;
  input.resize(draft_id.size() + file_name.size() + rule_id.size() + 18);
  char* out = input.data();
  auto put = [&](std::string_view part) {
    std::memcpy(out, part.data(), part.size());
    out += part.size();
  };
  put(draft_id);
  *out++ = '\0';
  put(file_name);
  *out++ = '\0';
  put(rule_id);
  for (std::uint64_t value : {start, end}) {
    for (int i = 0; i < 8; ++i) *out++ = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return lower_hex(thread_digester().digest(input));
}

bool is_high_entropy(std::string_view candidate) {
  if (candidate.size() < kMinCandidateBytes || candidate.size() > kMaxCandidateBytes) return false;
  std::array<std::uint16_t, 256> counts{};
  ByteSet seen{};
  for (char c : candidate) {
    auto byte = static_cast<unsigned char>(c);
    ++counts[byte];
    seen[byte >> 6] |= std::uint64_t{1} << (byte & 63);
  }
  auto any = [&](const ByteSet& set) {
    return ((seen[0] & set[0]) | (seen[1] & set[1]) | (seen[2] & set[2]) | (seen[3] & set[3])) != 0;
  };
  int classes =
      int{any(kLowerCase)} + int{any(kUpperCase)} + int{any(kDigits)} + int{any(kSymbols)};
  if (classes < 3) return false;
  // The entropy never exceeds log2 of the number of distinct bytes, and log2(18) < 4.2.
  int distinct = __builtin_popcountll(seen[0]) + __builtin_popcountll(seen[1]) +
                 __builtin_popcountll(seen[2]) + __builtin_popcountll(seen[3]);
  if (distinct <= kMaxDistinctBelowThreshold) return false;
  // The terms in byte order, as a plain walk over all 256 counts would add them.
  const EntropyTerms& terms = entropy_terms();
  double entropy = 0.0;
  for (std::size_t word = 0; word < seen.size(); ++word) {
    for (std::uint64_t bits = seen[word]; bits != 0; bits &= bits - 1) {
      std::size_t byte = word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
      entropy -= terms.at(candidate.size(), counts[byte]);
    }
  }
  return entropy >= kEntropyThreshold;
}

std::string mask_match(std::string_view match) {
  // Character starts: the first 5 (to take 4 and to know whether there are 8 at all) and the
  // last 3, found from both ends so a long match is not walked whole.
  std::array<std::size_t, 8> starts{};
  std::size_t found = 0;
  for (std::size_t i = 0; i < match.size() && found < starts.size(); ++i) {
    if (!is_continuation(match[i])) starts[found++] = i;
  }
  std::string out;
  if (found < starts.size()) {
    for (int i = 0; i < 8; ++i) out += kBullet;
    return out;
  }
  std::size_t tail = match.size();
  for (int taken = 0; taken < 3;) {
    --tail;
    if (!is_continuation(match[tail])) ++taken;
  }
  out.append(match.substr(0, starts[4]));
  for (int i = 0; i < 6; ++i) out += kBullet;
  out.append(match.substr(tail));
  return out;
}

std::string finding_message(std::string_view rule_id) {
  std::string words(rule_id);
  for (char& c : words) {
    if (c == '_') {
      c = ' ';
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c | 0x20);
    }
  }
  return "Potential " + words + " detected locally.";
}

}  // namespace scanner
