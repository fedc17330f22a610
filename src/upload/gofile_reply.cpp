/*
 * Turns raw GoFile replies into checked values, or into an AppError with a French message for the
 * user. bounded_response accepts or refuses the body, ensure_success judges the HTTP status and
 * then the JSON "status", and parse_upload_response extracts the share link, content id and guest
 * token. The functions share no state, so the order is up to the caller: parse_upload_response
 * does not look at the JSON "status", and an upload reply has to pass ensure_success for that to
 * be judged.
 */
#include "upload/gofile_reply.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "error/codes.h"
#include "upload/text_checks.h"
#include "upload/url.h"

namespace upload::gofile {
namespace {

using error::AppError;
using nlohmann::json;
namespace codes = error::codes;

AppError service_error(const char* message) {
  return AppError(codes::kUploadServiceError, message);
}

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// Gives null both for a missing key and for a value of another type, so {"id": 7} is treated as
// having no id. The pointer refers into the parsed object and is valid only while that object
// lives.
const json* string_member(const json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? &*found : nullptr;
}

}  // namespace

bool is_gofile_code(std::string_view text) {
  return !text.empty() && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == '-';
  });
}

AppError gofile_network_error(std::string transport_text) {
  return service_error("GoFile ne peut pas être joint.").internal_cause(std::move(transport_text));
}

tl::expected<GoFileResponse, AppError> bounded_response(const http::Response& reply) {
  GoFileResponse response;
  response.status = static_cast<std::uint16_t>(reply.status);
  switch (reply.body_state) {
    case http::BodyState::kComplete:
      break;
    case http::BodyState::kReadFailed:
      return tl::make_unexpected(service_error("La réponse GoFile ne peut pas être lue.")
                                     .internal_cause(reply.body_error));
    // Every state not named above is refused here, so only kComplete lets a body through.
    default:
      return tl::make_unexpected(service_error("GoFile a retourné une réponse trop grande."));
  }
  if (!is_valid_utf8(reply.body)) {
    return tl::make_unexpected(service_error("GoFile a retourné une réponse non UTF-8.")
                                   .internal_cause("invalid utf-8 sequence"));
  }
  response.body = reply.body;
  return response;
}

tl::expected<void, AppError> ensure_success(const GoFileResponse& response, bool allow_not_found) {
  const int status = response.status;
  // Tested before the range check, which would turn 404 into GOFILE_ERROR. The body is not read,
  // so an empty 404 counts as success.
  if (allow_not_found && status == 404) return {};
  if (status < 200 || status > 299) {
    AppError failure(codes::kGofileError, "GoFile n’a pas pu terminer l’opération.");
    if (status == 413) {
      failure = AppError(codes::kGofileTooLarge, "GoFile a refusé la taille du fichier.");
    } else if (status == 429) {
      failure = AppError(codes::kGofileRateLimit, "La limite GoFile est atteinte.");
    } else if (status >= 500 && status <= 599) {
      failure = AppError(codes::kGofileUnavailable, "GoFile est temporairement indisponible.");
    }
    return tl::make_unexpected(std::move(failure).context("status", std::int64_t{status}));
  }
  // With exceptions off, malformed JSON gives a discarded value. It is not an object, so it ends
  // in the same error as a missing "status".
  json value = json::parse(response.body, nullptr, false);
  const json* api_status = value.is_object() ? string_member(value, "status") : nullptr;
  if (api_status) {
    const auto& text = api_status->get_ref<const std::string&>();
    if (text == "ok") return {};
    // The "ok" match above is exact, while the not-found match ignores case: "error-notFound"
    // becomes "error-notfound" and matches.
    std::string lowered = text;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) {
      return static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    });
    if (allow_not_found && lowered.find("notfound") != std::string::npos) return {};
  }
  return tl::make_unexpected(service_error("GoFile a retourné un statut d’API invalide."));
}

tl::expected<ParsedUpload, AppError> parse_upload_response(std::string_view body,
                                                           std::string_view share_host) {
  json value;
  try {
    // Parsing throws here, unlike in ensure_success, so that the parser's own text can be kept as
    // the internal cause.
    value = json::parse(body);
  } catch (const json::exception& failure) {
    return tl::make_unexpected(
        service_error("GoFile a retourné une réponse invalide.").internal_cause(failure.what()));
  }
  auto data = value.is_object() ? value.find("data") : value.end();
  if (!value.is_object() || data == value.end() || !data->is_object()) {
    return tl::make_unexpected(service_error("GoFile n’a pas retourné les métadonnées."));
  }
  const json* page = string_member(*data, "downloadPage");
  if (!page || is_blank(page->get_ref<const std::string&>())) {
    return tl::make_unexpected(service_error("GoFile n’a pas retourné de page de téléchargement."));
  }
  auto url = Url::parse(page->get_ref<const std::string&>());
  if (!url) return tl::make_unexpected(service_error("GoFile a retourné une page invalide."));
  // The host is compared together with its port. Query and fragment are refused for being present,
  // whatever they hold: "/d/abc#" fails although its fragment is empty.
  if (url->scheme() != "https" || url->host_and_port() != share_host || url->query() ||
      url->fragment() || !url->username().empty() || url->password() ||
      !url->path().starts_with("/d/")) {
    return tl::make_unexpected(service_error("GoFile a retourné une page inattendue."));
  }
  // A trailing slash gives an empty last segment, so "/d/abc/" is refused here and not read as
  // abc.
  auto segments = url->path_segments();
  if (segments.empty() || !is_gofile_code(segments.back())) {
    return tl::make_unexpected(service_error("GoFile a retourné un code de partage invalide."));
  }

  ParsedUpload parsed;
  parsed.download_code = std::string(segments.back());
  parsed.download_page = url->serialize();
  parsed.content_id = parsed.download_code;
  // Keys are tried in this order. {"parentFolder": 7, "folderId": "f2"} gives f2 because a number
  // is skipped, while {"parentFolder": "a b", "folderId": "f2"} keeps the download code set above.
  for (const char* key : {"parentFolder", "folderId", "parentFolderId", "id"}) {
    if (const json* id = string_member(*data, key)) {
      // The first string decides, even when it is unusable.
      const auto& text = id->get_ref<const std::string&>();
      if (!is_blank(text) && is_gofile_code(text)) parsed.content_id = text;
      break;
    }
  }
  for (const char* key : {"guestToken", "token"}) {
    if (const json* token = string_member(*data, key)) {
      const auto& text = token->get_ref<const std::string&>();
      // An unusable token is dropped without failing the upload, and guest_token stays empty.
      // Lengths 16 and 512 are accepted, 15 and 513 are not.
      if (!is_blank(text) && text.size() >= 16 && text.size() <= 512 &&
          has_no_control_character(text)) {
        parsed.guest_token = text;
      }
      // Reached for a refused string too, so a 15-character "guestToken" hides a good "token".
      break;
    }
  }
  return parsed;
}

}  // namespace upload::gofile
