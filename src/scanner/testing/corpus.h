#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Synthetic texts for the scanner's benchmarks and for the test that holds the prefiltered
// search to the plain one: source code, logs, JSON, base64 and hex blobs, minified one-line
// files, non-ASCII prose and CRLF lines, with secrets of every rule planted among them. The
// same seed always gives the same text (no standard distribution is used, as those differ
// between library versions).
namespace scanner::testing {

struct CorpusOptions {
  std::size_t bytes = 1 << 20;
  std::uint64_t seed = 1;
  // One line with no line break at all, like a minified bundle.
  bool single_line = false;
  // Roughly one planted secret per this many bytes (0: none).
  std::size_t secret_every = 16 * 1024;
  // Also plant the near misses and oddities that stress the matcher: keywords without values,
  // blank-line runs before assignments, characters that fold into ASCII letters, accents and
  // marks next to tokens.
  bool tricky = false;
};

// A valid UTF-8 text of about `options.bytes` bytes (never fewer).
std::string make_corpus(const CorpusOptions& options);

// A text aimed at one rule: its anchor repeated with a tail that makes every match attempt fail
// late, so that a search retrying from every anchor over the rest of the text would take time in
// the square of the size. The text is `head`, then groups of `unit` repeated `per_group` times
// and followed by `group_end`, then `tail`.
struct AdversarialShape {
  std::string_view name;
  std::string_view head;
  std::string_view unit;
  std::string_view tail;
  std::size_t per_group = 1;
  std::string_view group_end = "";
};

// Shapes for every rule and for the entropy candidates, also with a character that folds into
// an ASCII letter ahead of them for the rules that ignore case.
const std::vector<AdversarialShape>& adversarial_shapes();

// The text of `shape` with at least `bytes` bytes.
std::string make_adversarial(const AdversarialShape& shape, std::size_t bytes);

}  // namespace scanner::testing
