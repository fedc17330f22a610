/*
 * Answers from the current generation, then from the previous one, and computes a form only when
 * both miss. A hit in the previous generation is copied into the current one, so texts in use
 * survive a turnover and the rest drop out. One mutex guards both generations; a view returned by
 * find is valid only until its generation changes.
 */
#include "discord/matching_form_cache.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace discord::friends {
namespace {

// Enough for a name and its form in most scripts: `bytes_` rarely has to grow and copy.
constexpr std::size_t kTypicalEntryBytes = 64;

std::uint64_t hash_of(std::string_view text) { return std::hash<std::string_view>{}(text); }

}  // namespace

MatchingFormCache::Generation::Generation(std::size_t capacity) : capacity_(capacity) {}

std::optional<std::string_view> MatchingFormCache::Generation::find(std::string_view text,
                                                                    std::uint64_t hash) const {
  // Without a table the mask below would wrap around and index an empty vector.
  if (slots_.empty()) return std::nullopt;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
    const Entry& entry = entries_[slots_[slot] - 1];
    // Cheap checks first; the low 32 bits of the hash can collide, so the text comparison decides.
    if (entry.hash != static_cast<std::uint32_t>(hash) || entry.text_size != text.size()) continue;
    const std::string_view stored(bytes_.data() + entry.start, entry.text_size + entry.form_size);
    if (stored.substr(0, entry.text_size) == text) return stored.substr(entry.text_size);
  }
  return std::nullopt;
}

void MatchingFormCache::Generation::insert(std::string_view text, std::string_view form,
                                           std::uint64_t hash) {
  // Allocated on first use: the second generation is not needed until the first is full.
  if (slots_.empty()) {
    // A capacity of 4096 gives 8192 slots. At least one slot stays free, which is what ends the
    // probing loops.
    slots_.resize(std::bit_ceil(std::max<std::size_t>(2 * capacity_, 2)));
    entries_.reserve(capacity_);
    bytes_.reserve(capacity_ * kTypicalEntryBytes);
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  entries_.push_back({static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(hash),
                      static_cast<std::uint16_t>(text.size()),
                      static_cast<std::uint16_t>(form.size())});
  // The size after the push is the entry's index plus one, so 0 keeps meaning free.
  slots_[slot] = static_cast<std::uint32_t>(entries_.size());
  bytes_.append(text);
  bytes_.append(form);
}

void MatchingFormCache::Generation::clear() {
  bytes_.clear();
  entries_.clear();
  // Slots left over would point at entries that are gone.
  std::fill(slots_.begin(), slots_.end(), 0);
}

MatchingFormCache::MatchingFormCache(std::size_t generation_size, FormFunction form)
    : form_(form), current_(generation_size), previous_(generation_size) {}

void MatchingFormCache::append_form(std::string_view text, std::string& out) {
  const std::uint64_t hash = hash_of(text);
  const std::size_t start = out.size();
  {
    std::lock_guard lock(mutex_);
    if (auto form = current_.find(text, hash)) {
      out.append(*form);
      return;
    }
    if (auto form = previous_.find(text, hash)) {
      out.append(*form);
      // Takes the form from `out`, because a turnover in this call clears the generation that
      // `form` points into.
      insert_locked(text, std::string_view(out).substr(start), hash);
      return;
    }
  }
  form_(text, out);
  const std::string_view form = std::string_view(out).substr(start);
  if (text.size() + form.size() > kMaxEntryBytes) return;
  std::lock_guard lock(mutex_);
  // Another thread may have put the same text in meanwhile.
  if (!current_.find(text, hash)) insert_locked(text, form, hash);
}

// A text copied forward from `previous_` can be in both generations and then counts twice.
std::size_t MatchingFormCache::size() const {
  std::lock_guard lock(mutex_);
  return current_.size() + previous_.size();
}

// The caller holds `mutex_` and has found `text` missing from `current_`; duplicates are not
// checked here.
void MatchingFormCache::insert_locked(std::string_view text, std::string_view form,
                                      std::uint64_t hash) {
  if (current_.full()) {
    std::swap(current_, previous_);
    current_.clear();
  }
  current_.insert(text, form, hash);
}

}  // namespace discord::friends
