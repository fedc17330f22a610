#include "discord/friends.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace discord::friends {
namespace {

using models::DiscordFriend;
using models::DiscordPresence;

DiscordFriend make(std::string id, std::string display_name, std::string username = "user",
                   DiscordPresence presence = DiscordPresence::online, bool favorite = false) {
  return DiscordFriend{.user = {.id = std::move(id),
                                .username = std::move(username),
                                .display_name = std::move(display_name)},
                       .presence = presence,
                       .is_favorite = favorite};
}

std::vector<std::string> ids(const std::vector<DiscordFriend>& friends) {
  std::vector<std::string> out;
  for (const auto& f : friends) out.push_back(f.user.id);
  return out;
}

TEST(FriendsNormalizedTest, DecomposesDropsMarksAndLowerCasesFully) {
  const std::pair<const char*, const char*> cases[] = {
      {"Émile", "emile"},                           // precomposed accent
      {"E\u0301mile", "emile"},                     // combining accent
      {"\uFF25\uFF4D\uFF49\uFF4C\uFF45", "emile"},  // full-width Latin
      {"\uFB01ona", "fiona"},                       // ligature fi
      {"ΟΔΟΣ ΚΑΛΟΣ", "οδος καλος"},                 // final sigma at each word end
      {"\u0130stanbul", "istanbul"},                // dotted capital I: the dot is a mark
      {"Straße", "straße"},                         // lower-cased, not case-folded
      {"\u00BD", "1\u20442"},                       // compatibility fraction
      {"  A-b_C!  ", "  a-b_c!  "},                 // no trimming, punctuation stays
      {"\u0301\u0308", ""},                         // marks only
      {"\uAC00", "\u1100\u1161"},                   // Hangul syllable into jamo
      {"Zoë 😀", "zoe 😀"},
      {"Zo\xff\xc3", "zo\uFFFD\uFFFD"},  // ill-formed bytes
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalized(in), out) << in;
}

TEST(FriendsSearchTest, QueriesMatchAcrossAccentsWidthsAndLigatures) {
  const std::vector<DiscordFriend> friends = {
      make("1", "Émile", "emile_b"),
      make("2", "\uFF2A\uFF41\uFF4E\uFF45", "jane"),  // full-width "Jane"
      make("3", "\uFB01ona", "f"),
      make("4", "Bob", "rob_the_builder"),
      make("5", "Zed", "zed"),
  };
  const struct {
    const char* query;
    std::vector<std::string> expected;
  } cases[] = {
      {"e", {"4", "1", "2", "5"}},  // builder (username), Émile, Jane, Zed
      {"É", {"4", "1", "2", "5"}},
      {"mil", {"1"}},
      {"EMILE", {"1"}},
      {"jan", {"2"}},
      {"ＪＡＮ", {"2"}},
      {"fi", {"3"}},
      {"\uFB01", {"3"}},
      {"builder", {"4"}},  // only the username matches
      {"4", {}},           // the id is never searched
      {"  zed\u3000", {"5"}},
      {"", {"4", "1", "3", "2", "5"}},
      {" \t ", {"4", "1", "3", "2", "5"}},
      {"\u0301", {"4", "1", "3", "2", "5"}},  // matching form empty: keeps everyone
  };
  for (const auto& c : cases)
    EXPECT_EQ(ids(search_and_sort(friends, c.query)), c.expected) << c.query;
}

TEST(FriendsSortTest, FavouritesThenPresenceThenNameStably) {
  const std::vector<DiscordFriend> friends = {
      make("fav-offline", "Aaron", "u", DiscordPresence::offline, true),
      make("online", "Aaron", "u", DiscordPresence::online),
      make("fav-online", "Zoe", "u", DiscordPresence::online, true),
      make("unknown", "Adam", "u", DiscordPresence::unknown),
      make("dnd", "Adam", "u", DiscordPresence::doNotDisturb),
      make("idle", "Adam", "u", DiscordPresence::idle),
  };
  EXPECT_EQ(
      ids(search_and_sort(friends, "")),
      (std::vector<std::string>{"fav-online", "fav-offline", "online", "idle", "dnd", "unknown"}));
}

TEST(FriendsSortTest, NamesInByteOrderOfTheirMatchingForms) {
  const std::vector<DiscordFriend> friends = {
      make("anna", "Anna"), make("emile", "émile"),  make("greek", "Ωmega"),
      make("ann", "Ann"),   make("Emile", "EMILE"),  make("digit", "9lives"),
      make("zed", "zed"),   make("emile2", "Émile"),
  };
  // Names equal after normalising keep their incoming order; a prefix sorts first; a digit
  // before any letter; a non-Latin letter after every Latin one.
  EXPECT_EQ(ids(search_and_sort(friends, "")),
            (std::vector<std::string>{"digit", "ann", "anna", "emile", "Emile", "emile2", "zed",
                                      "greek"}));
}

TEST(FriendsFindTest, MatchesTheIdTextExactly) {
  const std::vector<DiscordFriend> friends = {make("123", "A"), make("456", "B"), make("456", "C")};
  EXPECT_EQ(find_by_id(friends, "0123"), std::nullopt);
  EXPECT_EQ(find_by_id(friends, "12"), std::nullopt);
  auto found = find_by_id(friends, "456");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->user.display_name, "B");
}

}  // namespace
}  // namespace discord::friends
