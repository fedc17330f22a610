#pragma once

#include <tl/expected.hpp>

#include "app/app_handle.h"
#include "discord/client.h"
#include "discord/models/chat_inputs.h"
#include "discord/models/chat_results.h"
#include "error/app_error.h"
#include "state/app_state.h"

namespace commands {

// Command send_drop_to_discord_friend: shares a prepared draft with one Discord friend.
//
// Checks the confirmation, the recipient id and that the recipient is in the friends list; copies
// the draft, reads the settings and always scans the copy (requiring acknowledgement of high and
// critical findings only when the scanner is on). A single text of at most 1,600 characters goes
// as the message itself; anything else is uploaded with perform_upload and the message carries
// the share link. Every failure up to here is the command's error and writes no send row.
//
// Then the send step runs, and whatever it gives is written as exactly one row of the send
// history ("sent", "uploaded-dm-failed" after an upload, "failed" otherwise) and returned as the
// outcome: a delivery that failed is an outcome with `sent` false, not an error. Only a failure
// to write the row is an error then. Blocking: run it on a runtime worker.
tl::expected<discord::models::SendDropToDiscordOutcome, error::AppError>
send_drop_to_discord_friend(const discord::models::SendDropToDiscordRequest& request,
                            app::AppHandlePtr app, const state::AppState& state,
                            const discord::client::DiscordClient& discord);

}  // namespace commands
