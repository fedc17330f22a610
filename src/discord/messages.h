#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "error/app_error.h"

// The exact texts of the direct messages the application sends. Every length counts Unicode
// scalar values; a message has 1 to 2,000 of them.
namespace discord::messages {

inline constexpr std::size_t kMaxMessageChars = 2000;
inline constexpr std::size_t kMaxNoteChars = 500;
// A text draft travels as the message itself only up to this length; longer ones are uploaded.
inline constexpr std::size_t kMaxDirectTextChars = 1600;

// Inserts U+200B after the "@" of "@everyone", "@here" (case-sensitive) and of every user or
// role mention token ("<@123>", "<@!123>", "<@&42>", digits in the Unicode sense), so none of
// them pings anyone. Each one neutralised adds one character. Never fails.
std::string neutralize_mentions(std::string_view text);

// "Shared `<title>` via Parvela\n\n```text\n<text>\n```" and, with a note, "\n\nNote: <note>".
// Title and note are trimmed and neutralised, the note cut to 500 characters; the text is
// neutralised but not trimmed, and any "```" in it is broken so it cannot close the block.
// "DISCORD_MESSAGE_TOO_LONG" when the result is empty or longer than 2,000 characters.
tl::expected<std::string, error::AppError> build_direct_text(std::string_view title,
                                                             std::string_view text,
                                                             std::string_view note);

// "Shared `<title>` via Parvela\n<size> bytes[ · expires <label>]\n<url>[\n\nNote: <note>]".
// "INVALID_INPUT" when the link does not start with "https://" (checked first);
// "DISCORD_MESSAGE_TOO_LONG" as above.
tl::expected<std::string, error::AppError> build_link_message(
    std::string_view title, std::uint64_t size, std::string_view share_url,
    const std::optional<std::string>& expiry_label, std::string_view note);

// "DISCORD_MESSAGE_TOO_LONG": a message outside 1 to 2,000 characters.
error::AppError message_too_long();

}  // namespace discord::messages
