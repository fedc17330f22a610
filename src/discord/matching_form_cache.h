#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The matching forms of the names seen lately. The friend picker searches a list read afresh on
// every keystroke, but the names in it rarely change, and putting a name in matching form costs
// far more than looking it up.
namespace discord::friends {

class MatchingFormCache {
 public:
  // Appends the form of `text` to `out`. Must give the same form for the same text every time.
  using FormFunction = void (*)(std::string_view text, std::string& out);

  // Keeps at most 2 * `generation_size` entries, each of at most kMaxEntryBytes of text and form
  // together and 20 bytes of index, however many names pass through. A text used again before
  // `generation_size` other texts have come in stays, so a list of at most that many distinct
  // names is put in form once.
  MatchingFormCache(std::size_t generation_size, FormFunction form);
  MatchingFormCache(const MatchingFormCache&) = delete;
  MatchingFormCache& operator=(const MatchingFormCache&) = delete;

  // Appends the form of `text` to `out`. Safe to call from several threads at once; a form is
  // computed with no lock held.
  void append_form(std::string_view text, std::string& out);

  // The number of entries kept.
  std::size_t size() const;

  // Names are at most 32 characters; a longer text is still answered, just not kept, so that
  // huge names cannot make the cache large.
  static constexpr std::size_t kMaxEntryBytes = 256;

 private:
  // Texts and their forms one after another in one buffer, found through an open-addressing
  // table: no allocation per entry.
  class Generation {
   public:
    explicit Generation(std::size_t capacity);
    std::optional<std::string_view> find(std::string_view text, std::uint64_t hash) const;
    // Requires !full() and an entry of at most kMaxEntryBytes.
    void insert(std::string_view text, std::string_view form, std::uint64_t hash);
    bool full() const { return entries_.size() >= capacity_; }
    std::size_t size() const { return entries_.size(); }
    // Empties it, keeping its memory.
    void clear();

   private:
    struct Entry {
      std::uint32_t start;
      std::uint32_t hash;
      std::uint16_t text_size;
      std::uint16_t form_size;
    };
    std::size_t capacity_;
    std::string bytes_;
    std::vector<Entry> entries_;
    // Entry index + 1, 0 for a free slot; at most half full, a power of two in size.
    std::vector<std::uint32_t> slots_;
  };

  void insert_locked(std::string_view text, std::string_view form, std::uint64_t hash);

  const FormFunction form_;
  mutable std::mutex mutex_;
  // Entries put in or used since the generations last turned over, then those of the turn
  // before. When `current_` is full the two swap places and the new `current_` is emptied.
  Generation current_;
  Generation previous_;
};

}  // namespace discord::friends
