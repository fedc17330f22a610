/*
 * Pins the exact message texts, character by character, including where the invisible break goes.
 * Mention neutralising is tested alone first, then through the two builders, where trimming, the
 * note cut and the length limit come into play. The last test covers the text helpers the builders
 * rest on. Expected strings are assembled with zw(), since a literal U+200B could not be seen in
 * the source.
 */
#include "discord/messages.h"

#include <string>

#include <gtest/gtest.h>

#include "discord/text_units.h"

namespace discord::messages {
namespace {

constexpr const char* kZw = "\u200B";

// Joins two pieces around the break: zw("@", "here") is the neutralised form of "@here".
std::string zw(std::string a, std::string b) { return a + kZw + b; }

// The unchanged rows matter as much as the changed ones: other letter case, channel tokens, and
// tokens without digits must come through as they are. In "<@<@1>>" only the inner "<@" is
// followed by a digit, so only that one gets a break.
TEST(NeutralizeMentionsTest, BreaksMassMentionsAndMentionTokens) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"ping @everyone and @here", "ping " + zw("@", "everyone") + " and " + zw("@", "here")},
      {"@Everyone @HERE @everyon", "@Everyone @HERE @everyon"},
      {"<@123> <@!123> <@&42>",
       zw("<@", "123>") + " " + zw("<@", "!123>") + " " + zw("<@", "&42>")},
      {"<#123> <@abc> <@> <@!> <@&> <@!&1>", "<#123> <@abc> <@> <@!> <@&> <@!&1>"},
      {"<@\u0661\u0662>", zw("<@", "\u0661\u0662>")},  // Arabic-Indic digits are decimal digits
      {"<@<@1>>", "<@" + zw("<@", "1>>")},
      {"@everyone@everyone", zw("@", "everyone") + zw("@", "everyone")},
      {"@here-and-now", zw("@", "here-and-now")},
      {"", ""},
      // Not UTF-8: every "<@" is broken rather than risk a token slipping through.
      {"\xff<@1> <@x", "\xff" + zw("<@", "1>") + " " + zw("<@", "x")},
  };
  for (const auto& c : cases) EXPECT_EQ(neutralize_mentions(c.in), c.out) << c.in;
  // Five characters plus one break. The break takes three bytes in UTF-8, so a byte count would
  // give 8.
  EXPECT_EQ(text::char_count(neutralize_mentions("@here")), 6u);
}

TEST(BuildDirectTextTest, WrapsTheTextInACodeBlockThatItCannotClose) {
  auto message = build_direct_text("  notes.txt \n", "a ```b```` <@1>", "  hi @here ");
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "Shared `notes.txt` via Parvela\n\n```text\na " + zw("`", "``") + "b" +
                          zw("`", "``") + "` " + zw("<@", "1>") + "\n```\n\nNote: hi " +
                          zw("@", "here"));
  auto four = build_direct_text("t", "````", "");
  ASSERT_TRUE(four);
  EXPECT_EQ(*four, "Shared `t` via Parvela\n\n```text\n" + zw("`", "```") + "\n```");
  // A blank title leaves an empty pair of backticks and a blank note leaves no paragraph, while
  // the text keeps its outer spaces.
  auto untitled = build_direct_text("   ", " x ", " \t ");
  ASSERT_TRUE(untitled);
  EXPECT_EQ(*untitled, "Shared `` via Parvela\n\n```text\n x \n```");
}

TEST(BuildDirectTextTest, NoteIsCutToFiveHundredCharacters) {
  const std::string note(600, 'n');
  auto message = build_direct_text("t", "x", note);
  ASSERT_TRUE(message);
  EXPECT_TRUE(message->ends_with("Note: " + std::string(500, 'n')));
  // Together with the line above, this pins the cut from both sides: not fewer than 500 letters
  // and not more.
  EXPECT_FALSE(message->ends_with("Note: " + std::string(501, 'n')));
  // Characters, not bytes: 600 two-byte letters keep 500 of them.
  std::string accents;
  for (int i = 0; i < 600; ++i) accents += "é";
  auto accented = build_direct_text("t", "x", accents);
  ASSERT_TRUE(accented);
  // The fixed parts come to 45 characters, so the whole message has 545.
  EXPECT_EQ(text::char_count(*accented),
            text::char_count("Shared `t` via Parvela\n\n```text\nx\n```\n\nNote: ") + 500);
}

TEST(BuildDirectTextTest, TwoThousandCharactersIsTheLimit) {
  // The frame around a text with title "t" and no note.
  const std::size_t frame = text::char_count("Shared `t` via Parvela\n\n```text\n\n```");
  // The frame is 36 characters, which leaves 1964 for the text.
  const std::string fits(2000 - frame, 'x');
  auto ok = build_direct_text("t", fits, "");
  ASSERT_TRUE(ok);
  EXPECT_EQ(text::char_count(*ok), 2000u);
  // Counted in characters: the same length in four-byte characters still fits.
  std::string wide;
  for (std::size_t i = 0; i < fits.size(); ++i) wide += "😀";
  // This text is 1964 characters but 7856 bytes, so a limit counted in bytes would refuse it.
  EXPECT_TRUE(build_direct_text("t", wide, ""));

  auto over = build_direct_text("t", fits + "x", "");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code(), "DISCORD_MESSAGE_TOO_LONG");
  EXPECT_EQ(over.error().message(), "Discord messages must contain between 1 and 2000 characters.");
  EXPECT_TRUE(over.error().recoverable());
  // A neutralised mention adds a character and so can push a text over.
  EXPECT_FALSE(build_direct_text("t", fits.substr(5) + "@here", ""));
  // A 1,600-character draft with a full note does not fit.
  EXPECT_FALSE(build_direct_text("t", std::string(1600, 'x'), std::string(500, 'n')));
}

TEST(BuildLinkMessageTest, AnnouncesTheLinkWithSizeExpiryAndNote) {
  // The link holds a token on purpose: it must come out unchanged, or the address would be
  // altered, while the title and note get their breaks. A size of 0 is still printed.
  auto message = build_link_message(" Photos @everyone ", 0, "https://x.example/f/1?a=<@1>",
                                    std::string("2026-12-18T10:00:00+00:00"), "see <@&5>");
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "Shared `Photos " + zw("@", "everyone") +
                          "` via Parvela\n0 bytes \u00B7 expires 2026-12-18T10:00:00+00:00\n"
                          "https://x.example/f/1?a=<@1>\n\nNote: see " +
                          zw("<@", "&5>"));
  // The largest 64-bit size must print in full, without sign or grouping. No label and a blank
  // note drop both optional parts.
  auto bare = build_link_message("t", 18446744073709551615u, "https://h/", std::nullopt, "  ");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, "Shared `t` via Parvela\n18446744073709551615 bytes\nhttps://h/");
}

TEST(BuildLinkMessageTest, RefusesLinksThatAreNotHttpsBeforeAnythingElse) {
  for (const char* url : {"http://h/", "HTTPS://h/", " https://h/", "", "https:/h"}) {
    // The title alone is over the limit, so the INVALID_INPUT code shows that the link is checked
    // first.
    auto message = build_link_message(std::string(3000, 't'), 1, url, std::nullopt, "");
    ASSERT_FALSE(message) << url;
    EXPECT_EQ(message.error().code(), "INVALID_INPUT");
    EXPECT_EQ(message.error().message(), "Only HTTPS share links can be sent to Discord.");
  }
  // The same title with an accepted link now reaches the length check.
  auto long_title = build_link_message(std::string(3000, 't'), 1, "https://h/", std::nullopt, "");
  ASSERT_FALSE(long_title);
  EXPECT_EQ(long_title.error().code(), "DISCORD_MESSAGE_TOO_LONG");
}

TEST(TextUnitsTest, TrimsUnicodeWhiteSpaceAndCountsScalarValues) {
  EXPECT_EQ(text::trim_white_space("\u00A0\u3000 a b \u2029\n"), "a b");
  // Trimming must leave U+200B alone, because it is the character the neutraliser inserts.
  EXPECT_EQ(text::trim_white_space("\u200B a \u200B"), "\u200B a \u200B");  // not White_Space
  EXPECT_EQ(text::trim_white_space(" \t "), "");
  // One, two and four bytes: 7 bytes, 3 characters.
  EXPECT_EQ(text::char_count("aé😀"), 3u);
  EXPECT_EQ(text::first_chars("aé😀b", 3), "aé😀");
  EXPECT_EQ(text::first_chars("ab", 5), "ab");
}

}  // namespace
}  // namespace discord::messages
