/*
 * Gives every error code a compile-time constant whose name is the code in camel case, as kNotUtf8
 * is for "NOT_UTF8". The constants are inline, so the header can be included in many source files
 * and still define each one once. An AppError is constructed from one of them plus a message, and
 * the text then appears unchanged as "code" in its JSON, so changing a literal changes what
 * readers of that JSON see.
 */
#pragma once

#include "error/app_error.h"

// Codes of the application core, one constant per code, so a typo fails to compile instead of
// reaching the page. Each raising component owns the message and context that go with its codes.
namespace error::codes {

// AppError::from gives this code to a std::error_code and to a std::filesystem::filesystem_error.
inline constexpr Code kIoError = "IO_ERROR";
// Used for a SqliteFailure and by AppError::database, with one fixed message; the detail goes into
// the internal cause.
inline constexpr Code kDatabaseError = "DATABASE_ERROR";
// Covers both JsonError and the exceptions of nlohmann::json.
inline constexpr Code kSerializationError = "SERIALIZATION_ERROR";
inline constexpr Code kHistoryNotFound = "HISTORY_NOT_FOUND";
inline constexpr Code kInvalidInput = "INVALID_INPUT";
inline constexpr Code kCredentialStoreError = "CREDENTIAL_STORE_ERROR";
inline constexpr Code kCredentialCacheError = "CREDENTIAL_CACHE_ERROR";
inline constexpr Code kArchiveError = "ARCHIVE_ERROR";
inline constexpr Code kUploadLimit = "UPLOAD_LIMIT";
// Also the answer for a FIFO or a device, which has no complete content to measure against the
// limit.
inline constexpr Code kTextLimit = "TEXT_LIMIT";
inline constexpr Code kNotUtf8 = "NOT_UTF8";
inline constexpr Code kWalkError = "WALK_ERROR";
inline constexpr Code kFolderEntryLimit = "FOLDER_ENTRY_LIMIT";
// Returned when a file is opened with no_follow and its path turns out to be a symbolic link.
inline constexpr Code kLinkRejected = "LINK_REJECTED";
inline constexpr Code kDraftNotFound = "DRAFT_NOT_FOUND";
inline constexpr Code kArchiveScanFailed = "ARCHIVE_SCAN_FAILED";
inline constexpr Code kSecretAckRequired = "SECRET_ACK_REQUIRED";
inline constexpr Code kTolvaneNetwork = "TOLVANE_NETWORK";
inline constexpr Code kTolvaneInvalidResponse = "TOLVANE_INVALID_RESPONSE";
inline constexpr Code kTolvaneAuthUnavailable = "TOLVANE_AUTH_UNAVAILABLE";
inline constexpr Code kTolvaneFileRejected = "TOLVANE_FILE_REJECTED";
inline constexpr Code kTolvaneRateLimit = "TOLVANE_RATE_LIMIT";
inline constexpr Code kTolvaneRequestRejected = "TOLVANE_REQUEST_REJECTED";
inline constexpr Code kTolvaneUnavailable = "TOLVANE_UNAVAILABLE";
inline constexpr Code kTolvaneStorageUnavailable = "TOLVANE_STORAGE_UNAVAILABLE";
inline constexpr Code kFileReadError = "FILE_READ_ERROR";
inline constexpr Code kHashError = "HASH_ERROR";
inline constexpr Code kUploadCancelled = "UPLOAD_CANCELLED";
inline constexpr Code kUploadServiceError = "UPLOAD_SERVICE_ERROR";
inline constexpr Code kGofileRateLimit = "GOFILE_RATE_LIMIT";
inline constexpr Code kGofileTooLarge = "GOFILE_TOO_LARGE";
inline constexpr Code kGofileUnavailable = "GOFILE_UNAVAILABLE";
inline constexpr Code kGofileError = "GOFILE_ERROR";
inline constexpr Code kUploadServicesUnavailable = "UPLOAD_SERVICES_UNAVAILABLE";
inline constexpr Code kGofileGuestTokenMissing = "GOFILE_GUEST_TOKEN_MISSING";
inline constexpr Code kLegacyUploadUnsupported = "LEGACY_UPLOAD_UNSUPPORTED";
inline constexpr Code kRemoteDeleted = "REMOTE_DELETED";
inline constexpr Code kSetupError = "SETUP_ERROR";
inline constexpr Code kStateLock = "STATE_LOCK";
inline constexpr Code kStateLockError = "STATE_LOCK_ERROR";
inline constexpr Code kBackgroundTaskError = "BACKGROUND_TASK_ERROR";
inline constexpr Code kWindowNotFound = "WINDOW_NOT_FOUND";
inline constexpr Code kWindowError = "WINDOW_ERROR";
inline constexpr Code kShortcutRegistrationFailed = "SHORTCUT_REGISTRATION_FAILED";
inline constexpr Code kShortcutUnavailable = "SHORTCUT_UNAVAILABLE";

}  // namespace error::codes
