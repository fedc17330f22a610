#include "discord/commands/send_drop_command.h"

#include <optional>
#include <string>
#include <utility>

#include "commands/command_error.h"
#include "commands/scan.h"
#include "commands/upload.h"
#include "discord/commands/direct_text.h"
#include "discord/commands/send_text_command.h"
#include "discord/errors.h"
#include "discord/friends.h"
#include "discord/messages.h"
#include "discord/native_string.h"
#include "discord/text_units.h"
#include "scanner/draft_scan.h"
#include "scanner/redact.h"
#include "util/timestamp.h"
#include "util/uuid.h"

namespace commands {
namespace {

using discord::models::DiscordSendHistoryItem;
using discord::models::SendDropToDiscordOutcome;

// The message, and the upload it links to when there was one.
struct Prepared {
  std::string message;
  std::optional<::models::UploadResult> upload;
};

tl::expected<Prepared, error::AppError> prepare_message(
    const discord::models::SendDropToDiscordRequest& request, const ::models::StoredDraft& draft,
    app::AppHandlePtr app, const state::AppState& state) {
  auto text = direct_text_content(draft);
  if (!text) return tl::unexpected(std::move(text.error()));
  if (*text && discord::text::char_count(**text) <= discord::messages::kMaxDirectTextChars) {
    auto message = discord::messages::build_direct_text(request.upload.title, **text, request.note);
    if (!message) return tl::unexpected(std::move(message.error()));
    return Prepared{std::move(*message), std::nullopt};
  }
  auto upload = perform_upload(std::move(app), state, request.upload);
  if (!upload) return tl::unexpected(std::move(upload.error()));
  auto message =
      discord::messages::build_link_message(request.upload.title, draft.draft.total_bytes,
                                            upload->share_url, upload->expires_at, request.note);
  // The upload and its history row stay: the user can still share the link by hand.
  if (!message) return tl::unexpected(std::move(message.error()));
  return Prepared{std::move(*message), std::move(*upload)};
}

DiscordSendHistoryItem send_row(
    const discord::models::SendDropToDiscordRequest& request,
    const discord::models::DiscordFriend& recipient, const ::models::StoredDraft& draft,
    const std::string& scan_status, const std::optional<::models::UploadResult>& upload,
    const tl::expected<discord::models::DiscordSendResult, error::AppError>& sent) {
  DiscordSendHistoryItem row;
  row.id = util::new_uuid_v4();
  row.recipient_id = request.recipient_id;
  row.recipient_display_name = recipient.user.display_name;
  row.content_kind = std::string(::models::to_string(draft.draft.kind));
  row.display_name = history_title(request.upload.title);
  row.size = draft.draft.total_bytes;
  if (upload) {
    row.upload_history_id = upload->history_id;
    row.upload_service = std::string(::models::to_string(upload->service));
    row.remote_id = upload->remote_id;
  }
  row.status = sent ? "sent" : upload ? "uploaded-dm-failed" : "failed";
  if (sent) {
    row.message_id = sent->message_id;
  } else {
    row.error_code = std::string(sent.error().code().text());
  }
  row.created_at = util::now_rfc3339_utc();
  row.scan_status = scan_status;
  return row;
}

}  // namespace

tl::expected<SendDropToDiscordOutcome, error::AppError> send_drop_to_discord_friend(
    const discord::models::SendDropToDiscordRequest& request, app::AppHandlePtr app,
    const state::AppState& state, const discord::client::DiscordClient& discord) {
  if (!request.user_confirmed) return tl::unexpected(confirmation_required());
  if (auto id = discord::client::validate_decimal_id(request.recipient_id); !id) {
    return tl::unexpected(std::move(id.error()));
  }
  auto friends = discord.friends();
  if (!friends) return tl::unexpected(std::move(friends.error()));
  auto recipient = discord::friends::find_by_id(std::move(*friends), request.recipient_id);
  if (!recipient) {
    return tl::unexpected(
        error::AppError(discord::errors::kRecipientNotFound,
                        "The selected user is no longer in the Discord friends list."));
  }

  auto draft = copy_draft(state, request.upload.draft_id);
  if (!draft) return tl::unexpected(std::move(draft.error()));
  auto settings = load_settings(state);
  if (!settings) return tl::unexpected(std::move(settings.error()));
  auto scan = scanner::scan_stored_with_archives(*draft, settings->scan_archives);
  if (!scan) return tl::unexpected(std::move(scan.error()));
  if (settings->scanner_enabled) {
    if (auto gate = scanner::require_acknowledgement(*scan, request.upload.acknowledge_findings);
        !gate) {
      return tl::unexpected(std::move(gate.error()));
    }
  }
  const std::string scan_status = scan->findings.empty() ? "clear" : "acknowledged";

  auto prepared = prepare_message(request, *draft, std::move(app), state);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));

  const auto sent = discord.send_text(request.recipient_id, prepared->message);

  const auto row = send_row(request, *recipient, *draft, scan_status, prepared->upload, sent);
  {
    auto database = state->database.lock();
    if (!database) return tl::unexpected(lock_error(database.error()));
    if (auto inserted = (*database)->insert_discord_send(row); !inserted) {
      return tl::unexpected(std::move(inserted.error()));
    }
  }

  SendDropToDiscordOutcome outcome{
      .sent = sent.has_value(),
      .recipient_id = request.recipient_id,
      .recipient_display_name = recipient->user.display_name,
      .upload = std::move(prepared->upload),
  };
  if (sent) {
    outcome.message_id = sent->message_id;
  } else {
    outcome.error_code = std::string(sent.error().code().text());
    outcome.error_message = sent.error().message();
  }
  return outcome;
}

}  // namespace commands
