/*
 * Checks markup rendering with fixed examples, exact node dumps, resolver calls, a regex-based
 * reference and very long input. Names is the resolver in each test except the one that records
 * its calls. ReferenceRender rebuilds the expected text independently, so the random test needs no
 * hand-written answers. Fixed cases hold the boundary values, while the long inputs stay just
 * under the 16-bit limit so that they are parsed, apart from one that exceeds it on purpose.
 */
#include "websocket/markup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

// g++ 12 reports its own std::regex internals as maybe uninitialised under optimisation.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

namespace discord::markup {
namespace {

// Knows ids 42 and 7 only. Any other id gives nothing, which has to render as "@Unknown User".
std::optional<std::string> Names(uint64_t id) {
  static const std::map<uint64_t, std::string> kNames = {{42, "Ann"}, {7, "Bob"}};
  auto it = kNames.find(id);
  return it == kNames.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Parse has to run before Nodes has anything to return. The dumps are copied out as strings, so
// they outlive the local Markup.
std::vector<std::string> DebugNodes(const std::string& content) {
  Markup markup(content, Names);
  markup.Parse();
  std::vector<std::string> out;
  for (const auto& node : markup.Nodes()) {
    out.push_back(node->Debug());
  }
  return out;
}

TEST(MarkupTest, RendersMentionsAndEmojis) {
  struct Case {
    std::string content;
    std::string rendered;
  };
  // 18446744073709551615 is the largest 64-bit id and still a mention; one more is no match and
  // stays literal. In "<@<:b:2>>" the inner emoji matches, so the "<@" before it and the ">" after
  // it remain text.
  const Case cases[] = {
      {"hi <@42> <:wave:123>", "hi @Ann :wave:"},
      {"<@!42>", "@Ann"},
      {"<@0042>", "@Ann"},  // leading zeros
      {"<@99>", "@Unknown User"},
      {"<@4x2> <@> <@!>", "<@4x2> <@> <@!>"},
      {"<a:dance:5> <b:x:5> <:x:>", ":dance: <b:x:5> <:x:>"},
      {"<@18446744073709551615>", "@Unknown User"},
      {"<@18446744073709551616> <@123456789012345678901>",
       "<@18446744073709551616> <@123456789012345678901>"},
      {"<:e:18446744073709551616>", "<:e:18446744073709551616>"},
      {"<:a:1><@7><@<:b:2>>", ":a:@Bob<@:b:>"},
      {"plain text", "plain text"},
      {"", ""},
      {"\xff\xfe <@7> \xc3", "\xff\xfe @Bob \xc3"},  // bytes pass through untouched
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RenderPlaintext(c.content, Names), c.rendered) << c.content;
  }
}

// Ranges are half-open: "a " is [0,2], the five-byte mention [2,7] and the seven-byte emoji
// [7,14]. The mention and the emoji touch, and no empty text node may appear between them.
TEST(MarkupTest, NodesCoverTheContentWithoutEmptyText) {
  EXPECT_THAT(DebugNodes("a <@42><a:x:9> b"),
              ::testing::ElementsAre(
                  "TextNode range: [0,2] text: [a ]",
                  "MentionNode range: [2,7] text: [<@42>] name: [@Ann] id: [42]",
                  "EmojiNode range: [7,14] text: [<a:x:9>] animated: [1] name: [x] id: [9]",
                  "TextNode range: [14,16] text: [ b]"));
  EXPECT_TRUE(DebugNodes("").empty());
}

// Id 7 occurs twice and is asked twice, so answers are not cached by id. The list is checked after
// ToString, which shows that rendering asks nothing further.
TEST(MarkupTest, ResolverIsAskedOncePerMention) {
  std::vector<uint64_t> asked;
  Markup markup("<@7> <@7> <@!8>", [&asked](uint64_t id) {
    asked.push_back(id);
    return std::nullopt;
  });
  markup.Parse();
  EXPECT_EQ(markup.ToString(), "@Unknown User @Unknown User @Unknown User");
  EXPECT_THAT(asked, ::testing::ElementsAre(7, 7, 8));
}

// The same rendering as the ECMAScript grammar over bytes gives, on short random content where
// that engine is safe to run: the reference pairs std::regex matches the same way.
std::string ReferenceRender(const std::string& content) {
  // Group 1 is the optional "a", group 2 the name and group 3 the id digits. Both patterns are
  // static, so they are compiled once for the thousands of random rounds.
  static const std::regex emoji("<(a?):(\\w+):(\\d+)>");
  static const std::regex mention("<@!?(\\d+)>");
  struct Span {
    size_t start, end;
    std::string text;
  };
  std::vector<Span> kept;
  // Expects digits without leading zeros. Any 19-digit number fits 64 bits, and for exactly 20
  // digits comparing the strings equals comparing the numbers, because the lengths are the same.
  auto fits = [](const std::string& digits) {
    return digits.size() < 20 || (digits.size() == 20 && digits <= "18446744073709551615");
  };
  // "0042" becomes "42". For "000" nothing but zeros is found, so the minimum picks size - 1 = 2
  // and one "0" is left. The digits must not be empty, which the \d+ groups ensure.
  auto strip = [](std::string digits) {
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return digits;
  };
  // Emojis are collected first so that the mention pass below can test against all of them.
  for (std::sregex_iterator it(content.begin(), content.end(), emoji), end; it != end; ++it) {
    if (fits(strip((*it)[3]))) {
      kept.push_back({static_cast<size_t>(it->position()),
                      static_cast<size_t>(it->position() + it->length()),
                      ":" + (*it)[2].str() + ":"});
    }
  }
  // Frozen here because the next loop appends mentions to the same vector, and a mention is
  // compared with emojis only.
  const size_t emojis = kept.size();
  for (std::sregex_iterator it(content.begin(), content.end(), mention), end; it != end; ++it) {
    const size_t start = static_cast<size_t>(it->position());
    const size_t stop = start + static_cast<size_t>(it->length());
    // Spans are half-open, so neighbours do not overlap: in "<:a:1><@7>" the emoji ends at 6 and
    // the mention starts at 6, and 6 < 6 is false.
    bool overlaps = false;
    for (size_t i = 0; i < emojis; ++i) {
      overlaps = overlaps || (kept[i].start < stop && start < kept[i].end);
    }
    // The size check has to come before std::stoull, which throws when the value exceeds 64 bits.
    if (!overlaps && fits(strip((*it)[1]))) {
      const std::optional<std::string> name = Names(std::stoull(strip((*it)[1])));
      kept.push_back({start, stop, name ? "@" + *name : "@Unknown User"});
    }
  }
  // Mentions were appended after the emojis, so the spans must be put back into content order
  // before the text between them is copied.
  std::sort(kept.begin(), kept.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::string out;
  size_t position = 0;
  for (const Span& span : kept) {
    out += content.substr(position, span.start - position) + span.text;
    position = span.end;
  }
  return out + content.substr(position);
}

// The seed is fixed and std::mt19937 yields a standardised sequence, so a failing round comes back
// on the next run.
TEST(MarkupTest, MatchesTheEcmaScriptGrammarOnRandomContent) {
  std::mt19937 random(42);
  // Fragments can join into markup or near misses, and whole tokens make real matches frequent.
  // Two pieces carry numbers beyond 64 bits, and "\xc3\xa9" is a two-byte UTF-8 character.
  const std::vector<std::string> pieces = {"<",        ">",
                                           "<@",       "<@!",
                                           "<:",       "<a:",
                                           ":",        "a",
                                           "_",        "x",
                                           "42",       "7",
                                           "0",        "99999999999999999999",
                                           "<@42>",    "<@!7>",
                                           "<a:x_:0>", "<:a:18446744073709551616>",
                                           " ",        "\xc3\xa9",
                                           "@",        "!"};
  size_t rendered = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string content;
    // Between 0 and 15 pieces, so empty content is covered too and the regex engine sees only
    // short input.
    const size_t length = random() % 16;
    for (size_t i = 0; i < length; ++i) {
      content += pieces[random() % pieces.size()];
    }
    // Adds 1 for each round whose output differs from its input, that is, where some markup was
    // replaced.
    rendered += RenderPlaintext(content, Names) != content;
    ASSERT_EQ(RenderPlaintext(content, Names), ReferenceRender(content)) << content;
  }
  EXPECT_GT(rendered, 300u);  // the pieces do form markup often enough to compare something
}

// Hostile content stays linear and never exhausts the stack: thousands of mentions, and long
// runs that almost match.
TEST(MarkupTest, LongHostileContent) {
  std::string mentions;
  std::string expected;
  // Each mention is five bytes, so the loop stops at exactly 65000 bytes and 13000 mentions, still
  // below the 65535 limit.
  while (mentions.size() < 65000) {
    mentions += "<@42>";
    expected += "@Ann";
  }
  EXPECT_EQ(RenderPlaintext(mentions, Names), expected);

  // The name runs to the end without its closing colon, so no emoji is formed.
  const std::string nearEmoji = "<a:" + std::string(65000, 'w');
  EXPECT_EQ(RenderPlaintext(nearEmoji, Names), nearEmoji);
  std::string nearMentions;
  while (nearMentions.size() < 65000) {
    // Each 25-byte unit fails twice: "<@!" is followed by "<" instead of a digit, and the 20
    // digits are never closed by ">".
    nearMentions += "<@!<@" + std::string(20, '1');
  }
  EXPECT_EQ(RenderPlaintext(nearMentions, Names), nearMentions);

  // Beyond what 16-bit offsets describe the content renders unchanged.
  const std::string huge = std::string(70000, 'x') + "<@42>";
  // The tail is a complete mention of a known id, so "@Ann" would show up if this content were
  // parsed.
  EXPECT_EQ(RenderPlaintext(huge, Names), huge);
}

}  // namespace
}  // namespace discord::markup
