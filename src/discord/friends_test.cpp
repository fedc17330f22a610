/*
 * Checks the matching form by itself, then the search and sort built on it, then the lookup by id.
 * Most cases are small hand-written lists whose expected ids show both who is kept and in what
 * order. One randomised test instead compares the search with a plain filter and stable sort
 * written out in the test, so a faster search must still give exactly the same result.
 */
#include "discord/friends.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace discord::friends {
namespace {

using models::DiscordFriend;
using models::DiscordPresence;

// By default a friend is online and not a favourite, so lists that leave these out are ordered by
// display name alone. A query contained in "user" would match each friend left with the default
// username.
DiscordFriend make(std::string id, std::string display_name, std::string username = "user",
                   DiscordPresence presence = DiscordPresence::online, bool favorite = false) {
  return DiscordFriend{.user = {.id = std::move(id),
                                .username = std::move(username),
                                .display_name = std::move(display_name)},
                       .presence = presence,
                       .is_favorite = favorite};
}

// Keeps the order of the result, so one comparison covers both filtering and sorting.
std::vector<std::string> ids(const std::vector<DiscordFriend>& friends) {
  std::vector<std::string> out;
  for (const auto& f : friends) out.push_back(f.user.id);
  return out;
}

// normalized does not go through the cache of forms, so these cases test the computation itself.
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
  // With equal presence and no favourites, the order comes from the forms bob, emile, fiona, jane,
  // zed, which is ids 4, 1, 3, 2, 5. Each expected list below is a subset in that order.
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
  // The list is passed by value, so each query starts from the same incoming order.
  for (const auto& c : cases)
    EXPECT_EQ(ids(search_and_sort(friends, c.query)), c.expected) << c.query;
}

// The non-ASCII names here go through the cache, which is keyed by the name's text and not by the
// friend. A renamed friend must therefore be found under the new name only.
TEST(FriendsSearchTest, FollowsANameChangedBetweenSearches) {
  const std::vector<DiscordFriend> before = {make("1", "Ångström"), make("2", "Zoë")};
  EXPECT_EQ(ids(search_and_sort(before, "ang")), std::vector<std::string>{"1"});
  auto after = before;
  after[0].user.display_name = "Zoé";
  after[1].user.display_name = "Ångström";
  EXPECT_EQ(ids(search_and_sort(after, "ang")), std::vector<std::string>{"2"});
  // The forms are now "zoe" for 1 and "angstrom" for 2, so the order is reversed.
  EXPECT_EQ(ids(search_and_sort(after, "")), (std::vector<std::string>{"2", "1"}));
}

// Each key has to beat the next: the favourite Zoe precedes the favourite Aaron because online
// comes before offline, and the offline favourite still precedes everyone who is not one. The
// three named Adam arrive in the reverse of their expected order, so only presence can put them
// right.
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

// The contract stated plainly, against many friends whose names tie, nest and differ late.
TEST(FriendsSortTest, SameAsAStableSortOfTheKeptFriends) {
  using namespace std::string_literals;
  // Several pieces share a form, such as "a" and "A", U+00C9 and "e" with a combining accent, or
  // "fi" and its ligature, which produces ties between different spellings. The s suffix keeps the
  // NUL inside "a\0"; a plain literal would end there.
  const std::string pieces[] = {"a", "A",    "ab", "\u00C9", "e\u0301", "\u03A9mega",    "zz",
                                " ", "\xff", "fi", "\uFB01", "a\0"s,    "long name 0123"};
  // The fixed seed repeats the same friends on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  std::vector<DiscordFriend> friends;
  for (int i = 0; i < 600; ++i) {
    std::string name;
    // Counting from 0..3 down to 0 joins one to four pieces, so no name is empty.
    for (int n = random() % 4; n >= 0; --n) name += pieces[random() % std::size(pieces)];
    friends.push_back(make(std::to_string(i), name, pieces[random() % std::size(pieces)],
                           static_cast<DiscordPresence>(random() % 5), random() % 3 == 0));
  }
  for (const char* query : {"", "a", "\u00E9", "fi", "zz", "ab", "\xff"}) {
    // The expected side uses normalized throughout, while the search takes non-ASCII names through
    // the cache, so a wrong cached form would show up as a difference. None of the queries has
    // outer blanks, so the missing trim makes no difference.
    const std::string needle = normalized(query);
    std::vector<DiscordFriend> expected;
    for (const auto& f : friends) {
      // An empty needle is found at position 0 of any string, so the empty query keeps all the
      // friends.
      if (normalized(f.user.display_name).find(needle) != std::string::npos ||
          normalized(f.user.username).find(needle) != std::string::npos) {
        expected.push_back(f);
      }
    }
    // The stable sort leaves full ties in incoming order, which the search has to reproduce with
    // its index tie-break. Strings compare as unsigned bytes, like the forms in the search.
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      if (a.is_favorite != b.is_favorite) return a.is_favorite;
      if (a.presence != b.presence) return a.presence < b.presence;
      return normalized(a.user.display_name) < normalized(b.user.display_name);
    });
    // Compares whole friends rather than ids, so a record damaged while being swapped into place
    // is noticed too.
    EXPECT_EQ(search_and_sort(friends, query), expected) << query;
  }
}

TEST(FriendsFindTest, MatchesTheIdTextExactly) {
  // The id 456 appears twice to show that the first match wins.
  const std::vector<DiscordFriend> friends = {make("123", "A"), make("456", "B"), make("456", "C")};
  // Equal as a number but not as text.
  EXPECT_EQ(find_by_id(friends, "0123"), std::nullopt);
  EXPECT_EQ(find_by_id(friends, "12"), std::nullopt);
  auto found = find_by_id(friends, "456");
  // Stops the test here when nothing is found, before the empty optional is dereferenced.
  ASSERT_TRUE(found);
  EXPECT_EQ(found->user.display_name, "B");
}

}  // namespace
}  // namespace discord::friends
