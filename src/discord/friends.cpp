#include "discord/friends.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "discord/matching_form_cache.h"
#include "discord/text_units.h"
#include "files/utf8.h"

namespace discord::friends {
namespace {

bool is_mark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// Appends `text` lower-cased when it is all ASCII, which needs none of the other steps (most names
// are ASCII); otherwise leaves `out` as it was and returns false.
bool append_lower_ascii(std::string_view text, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x80) {
      out.resize(start);
      return false;
    }
    out[start + i] = static_cast<char>(b >= 'A' && b <= 'Z' ? b | 0x20 : b);
  }
  return true;
}

// Buffers for the steps, reused from name to name so that a name costs no allocation here.
struct Scratch {
  std::string decomposed;
  std::string unmarked;
};

// Appends the matching form of `text`, which is well-formed and not all ASCII.
void append_icu_form(std::string_view text, std::string& out, Scratch& scratch) {
  auto& [decomposed, unmarked] = scratch;
  // All three steps work on UTF-8 directly: names are short, and converting to and from UTF-16
  // cost as much as the steps themselves.
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  decomposed.clear();
  icu::StringByteSink<std::string> decomposed_sink(&decomposed);
  if (U_SUCCESS(status)) {
    nfkd->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                        decomposed_sink, nullptr, status);
  }
  // ICU's data is built into the library, so this does not happen in practice.
  if (U_FAILURE(status)) {
    out.append(text);
    return;
  }

  // Copied in runs between the marks; no ASCII character is a mark.
  unmarked.clear();
  const auto length = static_cast<int32_t>(decomposed.size());
  int32_t run = 0;
  for (int32_t i = 0; i < length;) {
    if (static_cast<unsigned char>(decomposed[static_cast<std::size_t>(i)]) < 0x80) {
      ++i;
      continue;
    }
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(decomposed.data(), i, length, c);
    if (is_mark(c)) {
      unmarked.append(decomposed, static_cast<std::size_t>(run),
                      static_cast<std::size_t>(start - run));
      run = i;
    }
  }
  unmarked.append(decomposed, static_cast<std::size_t>(run),
                  static_cast<std::size_t>(length - run));

  // The root locale: full mappings (final sigma included), no language-specific rules.
  const std::size_t start = out.size();
  icu::StringByteSink<std::string> lower_sink(&out);
  icu::CaseMap::utf8ToLower(
      "", 0, icu::StringPiece(unmarked.data(), static_cast<int32_t>(unmarked.size())), lower_sink,
      nullptr, status);
  if (U_FAILURE(status)) {
    out.resize(start);
    out.append(unmarked);
  }
}

// Appends the matching form of `text`, which is not all ASCII.
void append_unicode_form(std::string_view text, std::string& out) {
  if (!files::utf8::is_valid(text)) {
    append_unicode_form(files::utf8::lossy(text), out);
    return;
  }
  thread_local Scratch scratch;
  append_icu_form(text, out, scratch);
  // A huge query would otherwise keep its buffers for the life of the thread.
  constexpr std::size_t kScratchBytesKept = 4096;
  if (scratch.decomposed.capacity() > kScratchBytesKept) scratch = Scratch{};
}

void append_matching_form(std::string_view text, std::string& out) {
  // The display name and the username of each of 2,000 friends fit in one generation, so a list
  // that large is put in matching form once, whatever its names (ASCII ones never get here).
  constexpr std::size_t kNamesPerGeneration = 4096;
  // Never destroyed: a search may still run on a worker thread while the process exits.
  static auto* const recent_forms = new MatchingFormCache(kNamesPerGeneration, append_unicode_form);
  if (!append_lower_ascii(text, out)) recent_forms->append_form(text, out);
}

// A friend the search keeps: favourite and presence in one number that sorts them, where the
// matching form of its display name is in the search's buffer of forms, and its incoming place.
struct Kept {
  std::uint32_t rank;
  std::uint32_t name_start;
  std::uint32_t name_size;
  std::uint32_t index;
};

// The friends whose display name or else username contains `needle` (all of them when it is
// empty), with the forms of their display names one after another in `forms`.
std::vector<Kept> keep_matching(const std::vector<models::DiscordFriend>& friends,
                                std::string_view needle, std::string& forms) {
  constexpr std::uint32_t kNotFavourite = 1u << 16;  // above every presence
  std::size_t name_bytes = 0;
  for (const auto& f : friends) name_bytes += f.user.display_name.size();
  forms.reserve(name_bytes);
  std::string username;
  std::vector<Kept> kept;
  kept.reserve(friends.size());
  for (std::size_t i = 0; i < friends.size(); ++i) {
    const auto& f = friends[i];
    const std::size_t start = forms.size();
    append_matching_form(f.user.display_name, forms);
    if (!needle.empty() &&
        std::string_view(forms).substr(start).find(needle) == std::string_view::npos) {
      username.clear();
      append_matching_form(f.user.username, username);
      if (username.find(needle) == std::string::npos) {
        forms.resize(start);
        continue;
      }
    }
    const auto presence = static_cast<std::uint32_t>(f.presence);
    kept.push_back(
        {f.is_favorite ? presence : presence + kNotFavourite, static_cast<std::uint32_t>(start),
         static_cast<std::uint32_t>(forms.size() - start), static_cast<std::uint32_t>(i)});
  }
  return kept;
}

// Puts the kept friends first, in the order of `kept`, and drops the others. In place: a new list
// would be a large fresh allocation on every keystroke.
void arrange(std::vector<models::DiscordFriend>& friends, const std::vector<Kept>& kept) {
  // at[p] is the incoming place of the friend now at p; where[i] is where friend i is now.
  std::vector<std::uint32_t> at(friends.size());
  std::vector<std::uint32_t> where(friends.size());
  for (std::uint32_t i = 0; i < friends.size(); ++i) at[i] = where[i] = i;
  for (std::uint32_t p = 0; p < kept.size(); ++p) {
    const std::uint32_t wanted = kept[p].index;
    const std::uint32_t from = where[wanted];
    if (from == p) continue;
    std::swap(friends[p], friends[from]);
    const std::uint32_t displaced = at[p];
    at[from] = displaced;
    where[displaced] = from;
    at[p] = wanted;
    where[wanted] = p;
  }
  friends.resize(kept.size());
}

}  // namespace

std::string normalized(std::string_view text) {
  std::string out;
  if (!append_lower_ascii(text, out)) append_unicode_form(text, out);
  return out;
}

std::vector<models::DiscordFriend> search_and_sort(std::vector<models::DiscordFriend> friends,
                                                   std::string_view query) {
  const std::string needle = normalized(text::trim_white_space(query));
  std::string forms;
  std::vector<Kept> kept = keep_matching(friends, needle, forms);
  // The incoming place decides last, which makes the order stable without the merge buffer
  // std::stable_sort would allocate.
  const std::string_view all_forms = forms;
  std::sort(kept.begin(), kept.end(), [all_forms](const Kept& a, const Kept& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    // Compares as unsigned bytes, shorter first on a common prefix.
    const int names = all_forms.substr(a.name_start, a.name_size)
                          .compare(all_forms.substr(b.name_start, b.name_size));
    if (names != 0) return names < 0;
    return a.index < b.index;
  });
  arrange(friends, kept);
  return friends;
}

std::optional<models::DiscordFriend> find_by_id(std::vector<models::DiscordFriend> friends,
                                                std::string_view id) {
  for (auto& f : friends) {
    if (f.user.id == id) return std::move(f);
  }
  return std::nullopt;
}

}  // namespace discord::friends
