#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace scanner::testing
