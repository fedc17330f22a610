/*
 * Passes a typed text through three gates in turn, confirmation, neutralising and length, and
 * hands it to the client's send step only when none has returned an error.
 */
#include "discord/commands/send_text_command.h"

#include "discord/errors.h"
#include "discord/messages.h"
#include "discord/text_units.h"

namespace commands {

error::AppError confirmation_required() {
  return error::AppError(discord::errors::kConfirmationRequired,
                         "Confirm the selected Discord friend before sending.");
}

tl::expected<discord::models::DiscordSendResult, error::AppError> discord_send_text(
    const discord::models::DiscordDirectMessageInput& input,
    const discord::client::DiscordClient& discord) {
  if (!input.user_confirmed) return tl::unexpected(confirmation_required());
  const std::string content = discord::messages::neutralize_mentions(input.content);
  // Counted after neutralising, because the limit applies to the text that is really sent.
  const std::size_t chars = discord::text::char_count(content);
  // An empty text gets the same error as an oversized one.
  if (chars == 0 || chars > discord::messages::kMaxMessageChars) {
    return tl::unexpected(discord::messages::message_too_long());
  }
  return discord.send_text(input.recipient_id, content);
}

}  // namespace commands
