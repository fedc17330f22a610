#include "discord/friends.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "discord/text_units.h"
#include "files/utf8.h"

namespace discord::friends {
namespace {

bool is_mark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// ASCII needs none of the three steps but lower-casing; most names are ASCII.
bool lower_ascii(std::string_view text, std::string& out) {
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) return false;
    out[i] = static_cast<char>(b >= 'A' && b <= 'Z' ? b | 0x20 : b);
  }
  return true;
}

}  // namespace

std::string normalized(std::string_view text) {
  std::string out;
  if (lower_ascii(text, out)) return out;
  if (!files::utf8::is_valid(text)) return normalized(files::utf8::lossy(text));

  // All three steps work on UTF-8 directly: names are short, and converting to and from UTF-16
  // cost as much as the steps themselves.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  std::string decomposed;
  icu::StringByteSink<std::string> decomposed_sink(&decomposed);
  if (U_SUCCESS(status)) {
    nfkd->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                        decomposed_sink, nullptr, status);
  }
  // ICU's data is built into the library, so this does not happen in practice.
  if (U_FAILURE(status)) return std::string(text);

  std::string unmarked;
  unmarked.reserve(decomposed.size());
  const auto length = static_cast<int32_t>(decomposed.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(decomposed.data(), i, length, c);
    if (!is_mark(c)) {
      unmarked.append(decomposed, static_cast<std::size_t>(start),
                      static_cast<std::size_t>(i - start));
    }
  }

  // The root locale: full mappings (final sigma included), no language-specific rules.
  out.clear();
  icu::StringByteSink<std::string> lower_sink(&out);
  icu::CaseMap::utf8ToLower(
      "", 0, icu::StringPiece(unmarked.data(), static_cast<int32_t>(unmarked.size())), lower_sink,
      nullptr, status);
  if (U_FAILURE(status)) return unmarked;
  return out;
}

std::vector<models::DiscordFriend> search_and_sort(std::vector<models::DiscordFriend> friends,
                                                   std::string_view query) {
  const std::string needle = normalized(text::trim_white_space(query));

  struct Keyed {
    std::string name;
    models::DiscordFriend* friend_;
  };
  std::vector<Keyed> kept;
  kept.reserve(friends.size());
  for (auto& f : friends) {
    std::string name = normalized(f.user.display_name);
    if (!needle.empty() && name.find(needle) == std::string::npos &&
        normalized(f.user.username).find(needle) == std::string::npos) {
      continue;
    }
    kept.push_back({std::move(name), &f});
  }

  std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
    if (a.friend_->is_favorite != b.friend_->is_favorite) return a.friend_->is_favorite;
    if (a.friend_->presence != b.friend_->presence)
      return a.friend_->presence < b.friend_->presence;
    // std::string compares as unsigned bytes, shorter first on a common prefix.
    return a.name < b.name;
  });

  std::vector<models::DiscordFriend> result;
  result.reserve(kept.size());
  for (auto& k : kept) result.push_back(std::move(*k.friend_));
  return result;
}

std::optional<models::DiscordFriend> find_by_id(std::vector<models::DiscordFriend> friends,
                                                std::string_view id) {
  for (auto& f : friends) {
    if (f.user.id == id) return std::move(f);
  }
  return std::nullopt;
}

}  // namespace discord::friends
