#include "websocket/markup.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "websocket/sdk_logger.h"

namespace discord::markup {
namespace {

constexpr size_t kMaxParsedLength = std::numeric_limits<uint16_t>::max();

// One of the two compiled patterns. Byte semantics (no UTF mode): "\w" and "\d" are ASCII, as
// in the ECMAScript grammar over bytes the markup is defined with. Never destroyed: the loop
// thread may still parse while the process exits.
class Pattern {
 public:
  explicit Pattern(const char* text) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED, 0, &error,
                          &offset, nullptr);
    if (code_ == nullptr) {
      std::fputs("libvelmora: a built-in markup pattern does not compile\n", stderr);
      std::abort();
    }
    // Without JIT support the interpreter runs the same pattern; it keeps its backtracking
    // state on the heap, never on the stack.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  const pcre2_code* code() const { return code_; }

 private:
  pcre2_code* code_ = nullptr;
};

const Pattern& EmojiRegex() {
  static const Pattern& pattern = *new Pattern("<(a?):(\\w+):(\\d+)>");
  return pattern;
}

const Pattern& MentionRgex() {
  static const Pattern& pattern = *new Pattern("<@!?(\\d+)>");
  return pattern;
}

// Both patterns are compiled when the library is loaded, not by the first message.
[[maybe_unused]] const bool kCompiledAtLoad = (EmojiRegex(), MentionRgex(), true);

std::optional<uint64_t> ParseId(std::string_view digits) {
  uint64_t id = 0;
  for (char c : digits) {
    const auto digit = static_cast<uint64_t>(c - '0');
    if (id > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      return std::nullopt;
    }
    id = id * 10 + digit;
  }
  return id;
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Calls `onMatch(groups)` for every non-overlapping match, left to right; groups[0] is the
// whole match. Stops at an engine error, which cannot happen for these patterns on content of
// this size, but is logged rather than taken for "no more matches" silently.
template <typename F>
void ForEachMatch(const Pattern& pattern, std::string_view subject, F&& onMatch) {
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(pattern.code(), nullptr));
  if (!data) {
    return;
  }
  const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
  size_t from = 0;
  while (from <= subject.size()) {
    const int rc = pcre2_match(pattern.code(), bytes, subject.size(), from, 0, data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) {
      return;
    }
    if (rc < 0) {
      DISCORD_LOG(Error, "Markup: matching stopped with engine error ", rc);
      return;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    std::vector<std::string_view> groups;
    for (int i = 0; i < rc; ++i) {
      groups.push_back(subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]));
    }
    onMatch(groups, ovector[0], ovector[1]);
    // Every match is at least "<@0>" long, so this always moves forward.
    from = ovector[1];
  }
}

Context MakeContext(std::string_view text, size_t start, size_t end) {
  return Context{std::string(text), static_cast<uint16_t>(start), static_cast<uint16_t>(end)};
}

}  // namespace

std::string Context::Debug() const {
  return "range: [" + std::to_string(start) + "," + std::to_string(end) + "] text: [" + text + "]";
}

std::string TextNode::Plaintext() const { return context.text; }

std::string TextNode::Debug() const { return "TextNode " + context.Debug(); }

std::string CustomEmojiNode::Plaintext() const { return ":" + name + ":"; }

std::string CustomEmojiNode::Debug() const {
  return "EmojiNode " + context.Debug() + " animated: [" + (animated ? "1" : "0") + "] name: [" +
         name + "] id: [" + std::to_string(id) + "]";
}

std::string MentionNode::Plaintext() const {
  return name ? "@" + *name : std::string("@Unknown User");
}

std::string MentionNode::Debug() const {
  return "MentionNode " + context.Debug() + " name: [" + Plaintext() + "] id: [" +
         std::to_string(id) + "]";
}

Markup::Markup(std::string content, MentionResolver resolver)
    : text_(std::move(content)), resolver_(std::move(resolver)) {}

void Markup::FindEmojis(std::vector<std::shared_ptr<Node>>& candidates) const {
  ForEachMatch(
      EmojiRegex(), text_,
      [&](const std::vector<std::string_view>& groups, size_t start, size_t end) {
        const std::optional<uint64_t> id = ParseId(groups[3]);
        if (!id) {
          return;
        }
        candidates.push_back(std::make_shared<CustomEmojiNode>(
            MakeContext(groups[0], start, end), groups[1] == "a", std::string(groups[2]), *id));
      });
}

void Markup::FindMentions(std::vector<std::shared_ptr<Node>>& candidates) const {
  ForEachMatch(MentionRgex(), text_,
               [&](const std::vector<std::string_view>& groups, size_t start, size_t end) {
                 const std::optional<uint64_t> id = ParseId(groups[1]);
                 if (!id) {
                   return;
                 }
                 std::optional<std::string> name = resolver_ ? resolver_(*id) : std::nullopt;
                 candidates.push_back(std::make_shared<MentionNode>(
                     MakeContext(groups[0], start, end), *id, std::move(name)));
               });
}

void Markup::Parse() {
  nodes_.clear();
  if (text_.empty()) {
    return;
  }
  if (text_.size() > kMaxParsedLength) {
    nodes_.push_back(
        std::make_shared<TextNode>(Context{text_, 0, static_cast<uint16_t>(kMaxParsedLength)}));
    return;
  }
  std::vector<std::shared_ptr<Node>> candidates;
  FindEmojis(candidates);
  FindMentions(candidates);

  // Candidates of one pass never overlap each other and come in content order, so an emoji
  // span overlapping a mention is found by a merge walk instead of comparing every pair.
  std::vector<std::shared_ptr<Node>> kept;
  kept.reserve(candidates.size());
  auto isEmoji = [](const std::shared_ptr<Node>& node) { return node->kind == Node::kCustomEmoji; };
  const auto firstMention = std::partition_point(candidates.begin(), candidates.end(), isEmoji);
  auto emoji = candidates.begin();
  for (auto it = candidates.begin(); it != firstMention; ++it) {
    kept.push_back(*it);
  }
  for (auto mention = firstMention; mention != candidates.end(); ++mention) {
    const Context& span = (*mention)->context;
    while (emoji != firstMention && (*emoji)->context.end <= span.start) {
      ++emoji;
    }
    const bool overlaps = emoji != firstMention && (*emoji)->context.start < span.end;
    if (!overlaps) {
      kept.push_back(*mention);
    }
  }
  std::sort(kept.begin(), kept.end(),
            [](const auto& a, const auto& b) { return a->context.start < b->context.start; });

  size_t position = 0;
  for (std::shared_ptr<Node>& node : kept) {
    if (position < node->context.start) {
      nodes_.push_back(std::make_shared<TextNode>(
          MakeContext(std::string_view(text_).substr(position, node->context.start - position),
                      position, node->context.start)));
    }
    position = node->context.end;
    nodes_.push_back(std::move(node));
  }
  if (position < text_.size()) {
    nodes_.push_back(std::make_shared<TextNode>(
        MakeContext(std::string_view(text_).substr(position), position, text_.size())));
  }
}

std::string Markup::ToString() const {
  std::string out;
  for (const std::shared_ptr<Node>& node : nodes_) {
    out += node->Plaintext();
  }
  return out;
}

std::string RenderPlaintext(std::string content, MentionResolver resolver) {
  Markup markup(std::move(content), std::move(resolver));
  markup.Parse();
  return markup.ToString();
}

}  // namespace discord::markup
