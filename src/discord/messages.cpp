/*
 * Builds the two kinds of outgoing message: one carrying a text in a code block, one announcing a
 * share link. Title, note and text pass through neutralize_mentions, which breaks the two mass
 * mentions by plain search and then hands the result to neutralize_tokens for the regex pass. Both
 * builders finish in checked(), so the length limit applies to the assembled message, with
 * inserted break characters counted. The link and the expiry label are appended as given.
 */
#include "discord/messages.h"

#include <string>

#include <fmt/format.h>

#include "discord/errors.h"
#include "discord/text_units.h"
#include "files/utf8.h"
#include "scanner/pattern.h"

namespace discord::messages {
namespace {

constexpr std::string_view kBreak = "\u200B";

// A user mention with an optional "!", or a role mention.
scanner::Pattern kMentionToken(R"(<@!?\d+>|<@&\d+>)");

// Scans left to right without looking again at what it inserted. `from` must not be empty: find
// would then match at the same place forever.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(from, at)) != std::string_view::npos;) {
    out.append(text.substr(at, found - at)).append(to);
    at = found + from.size();
  }
  out.append(text.substr(at));
  return out;
}

// Used where the regex engine cannot run (bytes that are not UTF-8, or an engine failure): every
// "<@" gets the break, which defuses every token the pattern could match and a few more.
std::string break_every_token_start(std::string_view text) {
  return replace_all(text, "<@", std::string("<@").append(kBreak));
}

// The breaks inserted earlier are whole characters placed after an ASCII "@", so they do not
// change whether the text is valid UTF-8.
std::string neutralize_tokens(const std::string& text) {
  if (!files::utf8::is_valid(text)) return break_every_token_start(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // Two layers: an outer failure means the engine could not run, an empty inner value means no
    // further token.
    auto match = kMentionToken.find(text, at);
    if (!match) {
      // `out` already holds everything before `at`, so only the rest gets the coarse treatment.
      out.append(break_every_token_start(std::string_view(text).substr(at)));
      return out;
    }
    if (!*match) break;
    const auto [start, end] = **match;
    out.append(text, at, start - at);
    // Offsets are bytes and the 2 skips "<@". For "<@123>" at 0 to 6, the last append copies the 4
    // bytes "123>".
    out.append("<@").append(kBreak).append(text, start + 2, end - start - 2);
    at = end;
  }
  out.append(text, at);
  return out;
}

std::string clean_title(std::string_view title) {
  return neutralize_mentions(text::trim_white_space(title));
}

std::string clean_note(std::string_view note) {
  // Cutting comes after neutralising, so inserted breaks count towards the 500.
  return std::string(
      text::first_chars(neutralize_mentions(text::trim_white_space(note)), kMaxNoteChars));
}

tl::expected<std::string, error::AppError> checked(std::string message) {
  const std::size_t chars = text::char_count(message);
  if (chars == 0 || chars > kMaxMessageChars) return tl::unexpected(message_too_long());
  return message;
}

void append_note(std::string& message, std::string_view note) {
  // Emptiness is tested after trimming, so a note of blanks adds no "Note:" paragraph.
  const std::string cleaned = clean_note(note);
  if (!cleaned.empty()) message.append("\n\nNote: ").append(cleaned);
}

}  // namespace

error::AppError message_too_long() {
  return error::AppError(errors::kMessageTooLong,
                         "Discord messages must contain between 1 and 2000 characters.");
}

std::string neutralize_mentions(std::string_view text) {
  const std::string everyone = replace_all(text, "@everyone", "@\u200Beveryone");
  const std::string here = replace_all(everyone, "@here", "@\u200Bhere");
  return neutralize_tokens(here);
}

tl::expected<std::string, error::AppError> build_direct_text(std::string_view title,
                                                             std::string_view text,
                                                             std::string_view note) {
  const std::string body = replace_all(neutralize_mentions(text), "```", "`\u200B``");
  std::string message = "Shared `" + clean_title(title) + "` via Parvela\n\n```text\n";
  message.append(body).append("\n```");
  append_note(message, note);
  return checked(std::move(message));
}

tl::expected<std::string, error::AppError> build_link_message(
    std::string_view title, std::uint64_t size, std::string_view share_url,
    const std::optional<std::string>& expiry_label, std::string_view note) {
  // Case-sensitive, and ahead of any building: a bad link is reported even when the title is also
  // too long.
  if (!share_url.starts_with("https://")) {
    return tl::unexpected(error::AppError(error::codes::kInvalidInput,
                                          "Only HTTPS share links can be sent to Discord."));
  }
  std::string message = "Shared `" + clean_title(title) + "` via Parvela\n";
  message.append(fmt::format_int(size).str()).append(" bytes");
  if (expiry_label) message.append(" \u00B7 expires ").append(*expiry_label);
  message.append("\n").append(share_url);
  append_note(message, note);
  return checked(std::move(message));
}

}  // namespace discord::messages
