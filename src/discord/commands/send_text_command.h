#pragma once

#include <tl/expected.hpp>

#include "discord/client.h"
#include "discord/models/chat_inputs.h"
#include "discord/models/chat_results.h"
#include "error/app_error.h"

namespace commands {

// Command discord_send_text: sends a text the user typed to one Discord user and answers with
// the confirmed message id. Requires the user's confirmation
// ("DISCORD_CONFIRMATION_REQUIRED"); the text is neutralised, not trimmed, and must then have
// 1 to 2,000 characters ("DISCORD_MESSAGE_TOO_LONG"); the rest is the client's send step. The
// friends list is not consulted and no history row is written. Blocking: run it on a runtime
// worker.
tl::expected<discord::models::DiscordSendResult, error::AppError> discord_send_text(
    const discord::models::DiscordDirectMessageInput& input,
    const discord::client::DiscordClient& discord);

// "DISCORD_CONFIRMATION_REQUIRED".
error::AppError confirmation_required();

}  // namespace commands
