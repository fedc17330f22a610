#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discord/models/chat_records.h"

// What the friend picker shows: the friends matching the user's search text, favourites first,
// then by presence, then by name. Pure computation; nothing here fails.
namespace discord::friends {

// The matching form of a name or a query: compatibility decomposition (NFKD), every mark
// (Mn, Mc, Me) removed, then the full Unicode lower-case mapping. "Émile" and "ＥＭＩＬＥ" both
// become "emile"; U+FB01 becomes "fi". Nothing else is folded: blanks, punctuation and symbols
// stay. Ill-formed UTF-8 is read with U+FFFD in place of each bad sequence.
std::string normalized(std::string_view text);

// Keeps the friends whose display name, or else user name, contains the matching form of the
// trimmed query (all of them when that form is empty; the id is never searched), then sorts them
// stably: favourites first, then presence in declaration order, then the matching forms of the
// display names in byte order. Friends equal on all three keep their incoming order. Safe to call
// from several threads; the matching forms of names met in earlier calls are reused.
std::vector<models::DiscordFriend> search_and_sort(std::vector<models::DiscordFriend> friends,
                                                   std::string_view query);

// The first friend whose user id is `id` byte for byte ("0123" does not find "123").
std::optional<models::DiscordFriend> find_by_id(std::vector<models::DiscordFriend> friends,
                                                std::string_view id);

}  // namespace discord::friends
