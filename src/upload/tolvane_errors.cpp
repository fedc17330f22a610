/*
 * Turns replies and failures of Tolvane Drop into AppError values with a code, a French message
 * and, where there is one, technical text kept apart as the internal cause. api_status_error picks
 * the code and default message from the status, then lets the service's own text replace the
 * message; bounded_body hands out the body of a successful reply. Both look at body_state first,
 * since only a complete body is used.
 */
#include "upload/tolvane_errors.h"

#include "error/codes.h"
#include "upload/json_record.h"

namespace upload::tolvane {
namespace {

using error::AppError;
namespace codes = error::codes;

// The "error"."message" text of an error reply, if the reply carries a usable one.
std::optional<std::string> reply_message(const http::Response& reply) {
  if (reply.body_state != http::BodyState::kComplete) return std::nullopt;
  auto value = parse_json_reply(reply.body);
  if (!value) return std::nullopt;
  auto envelope = JsonRecord::open(*value, "struct ApiErrorEnvelope");
  if (!envelope) return std::nullopt;
  auto body = envelope->optional_record("error", "struct ApiErrorBody");
  if (!body || !*body) return std::nullopt;
  // An absent message gives an empty optional and one of the wrong type gives an error; both end
  // in the default text. An empty string counts as present and is passed on.
  auto message = (*body)->optional_string("message");
  if (!message) return std::nullopt;
  return *message;
}

}  // namespace

AppError network_error(std::string transport_text) {
  return AppError(codes::kTolvaneNetwork, "Tolvane Drop ne peut pas être joint.")
      .internal_cause(std::move(transport_text));
}

AppError invalid_response(std::string reason) {
  return AppError(codes::kTolvaneInvalidResponse, "Tolvane Drop a retourné une réponse invalide.")
      .recoverable(false)
      .internal_cause(std::move(reason));
}

AppError storage_error(int status) {
  return AppError(codes::kTolvaneStorageUnavailable,
                  "Le stockage Tolvane Drop est temporairement indisponible.")
      .context("status", std::int64_t{status});
}

AppError client_start_error(std::string cause) {
  return AppError(codes::kTolvaneUnavailable, "Le client Tolvane Drop n’a pas pu démarrer.")
      .internal_cause(std::move(cause));
}

AppError hash_error() {
  return AppError(codes::kHashError, "L’empreinte du flux ne peut pas être finalisée.");
}

AppError api_status_error(const http::Response& reply) {
  const int status = reply.status;
  struct Mapping {
    error::Code code;
    const char* message;
  };
  // Stays in force for whatever the branches below leave, such as 302, 404 or a 2xx.
  Mapping mapping = {codes::kTolvaneRequestRejected, "Tolvane Drop a refusé la demande."};
  if (status == 401 || status == 403) {
    mapping = {codes::kTolvaneAuthUnavailable, "L’identité Parvela n’a pas pu être validée."};
  } else if (status == 413) {
    mapping = {codes::kTolvaneFileRejected, "Le fichier dépasse la limite Tolvane Drop."};
  } else if (status == 429) {
    mapping = {codes::kTolvaneRateLimit, "Tolvane Drop reçoit trop de demandes."};
  } else if (status >= 500 && status <= 599) {
    mapping = {codes::kTolvaneUnavailable, "Tolvane Drop est temporairement indisponible."};
  }
  // Only the text can come from the service; the code stays tied to the status.
  std::string message = reply_message(reply).value_or(mapping.message);
  // Sending the same file again cannot cure a 413, so it is the only status marked not
  // recoverable.
  return AppError(mapping.code, std::move(message))
      .recoverable(status != 413)
      .context("status", std::int64_t{status});
}

tl::expected<std::string, AppError> bounded_body(const http::Response& reply) {
  switch (reply.body_state) {
    case http::BodyState::kComplete:
      return reply.body;
    case http::BodyState::kReadFailed:
      return tl::make_unexpected(network_error(reply.body_error));
    default:
      // Covers both a declared and an actual excess.
      return tl::make_unexpected(invalid_response("oversized response"));
  }
}

}  // namespace upload::tolvane
