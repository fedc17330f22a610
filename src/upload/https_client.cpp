/*
 * Sends one HTTPS request through libcurl and returns its reply, with a limit on the body and
 * support for cancellation. send() checks the headers, describes the request on an easy handle and
 * runs it on a multi handle, whose poll a cancellation can interrupt. The callbacks and send()
 * share one Exchange on the stack: on_read takes request bytes from the caller's source, while
 * on_header and on_body record the reply. Callbacks stop a transfer on purpose by returning an
 * unexpected count, so send() reads the flags in Exchange before it trusts libcurl's result code.
 */
#include "upload/https_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stop_token>

namespace upload::http {
namespace {

// Punctuation accepted in a header name besides ASCII letters and digits.
constexpr std::string_view kTokenChars = "!#$%&'*+-.^_`|~";
// libcurl's send buffer for streamed bodies: large writes keep the connection busy while the
// body is still cut into kChunkBytes pieces for hashing and progress.
constexpr long kUploadBufferBytes = 512 * 1024;

bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

// These deleters let unique_ptr release each libcurl object with its own function, so every early
// return in send() frees what was built so far.
struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlMimeDeleter {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// State shared with libcurl's callbacks during one exchange.
struct Exchange {
  // Borrowed from send(), which owns the handle; on_header needs it to ask for the status code.
  CURL* easy = nullptr;
  bool read_body = true;

  // Reply head of the response being received (reset at each status line).
  std::optional<std::uint64_t> content_length;
  // Set once the head of the final reply has ended. From then on send() returns a Response even if
  // the transfer fails, and no longer acts on cancellation.
  bool head_complete = false;
  int status = 0;
  bool declared_too_large = false;
  bool too_large = false;
  std::string body;

  // Request body.
  BodySource* source = nullptr;
  // Bytes still owed to the declared length; on_read lowers it and ends the body at zero.
  std::uint64_t remaining = 0;
  std::string source_error;
};

// libcurl callbacks: C boundary, nothing may throw through them.
extern "C" size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t length = size * count;
  try {
    std::string_view line(data, length);
    // Several heads can arrive in one exchange, such as 100 and then 200; a length from an earlier
    // one must not be applied to the next.
    if (line.starts_with("HTTP/")) {
      exchange->content_length.reset();
      return length;
    }
    if (line == "\r\n" || line == "\n") {
      long code = 0;
      curl_easy_getinfo(exchange->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code < 200) return length;  // an interim reply; the real one follows
      exchange->status = static_cast<int>(code);
      exchange->head_complete = true;
      if (!exchange->read_body) return 0;  // ends the exchange here, on purpose
      // A declared length equal to the limit is still accepted. on_body counts the real bytes, so
      // a reply that declares no length is limited as well.
      if (exchange->content_length && *exchange->content_length > kReplyLimit) {
        exchange->declared_too_large = true;
        return 0;
      }
      return length;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && ascii_iequals(line.substr(0, colon), "content-length")) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() &&
             (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
        value.remove_suffix(1);
      }
      std::uint64_t parsed = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), parsed);
      // The number must fill the whole value. For "12abc" parsing stops at "a", and the length
      // stays as if it had not been sent.
      if (ec == std::errc() && end == value.data() + value.size())
        exchange->content_length = parsed;
    }
    return length;
  } catch (...) {
    return 0;
  }
}

extern "C" size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t length = size * count;
  try {
    // Tested before appending, so the stored body never grows past the limit.
    if (exchange->body.size() + length > kReplyLimit) {
      exchange->too_large = true;
      return 0;
    }
    exchange->body.append(data, length);
    return length;
  } catch (...) {
    return 0;
  }
}

// Hands libcurl the next piece of the request body. An error from the source is saved in
// source_error before aborting, because libcurl itself would report only that a callback aborted.
extern "C" size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  try {
    if (exchange->remaining == 0) return 0;
    const std::size_t room = std::min<std::uint64_t>(size * count, exchange->remaining);
    auto got = exchange->source->read(std::span<char>(buffer, room));
    if (!got) {
      exchange->source_error = got.error();
      return CURL_READFUNC_ABORT;
    }
    // Returning 0 would tell libcurl that the body had ended normally, although bytes of the
    // declared length are still owed.
    if (*got == 0) {
      exchange->source_error = "request body ended before its declared length";
      return CURL_READFUNC_ABORT;
    }
    // Keeps the subtraction from wrapping below zero if a source reports more than it was asked
    // for.
    const std::size_t given = std::min(*got, room);
    exchange->remaining -= given;
    return given;
  } catch (...) {
    exchange->source_error = "request body source failed";
    return CURL_READFUNC_ABORT;
  }
}

// libcurl's global setup runs once per process. Its result is kept so that every later create()
// reports the same failure.
std::once_flag curl_init_once;
CURLcode curl_init_result = CURLE_OK;

}  // namespace

bool is_valid_header_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
           kTokenChars.find(c) != std::string_view::npos;
  });
}

// Refuses CR and LF, which would let a value start a header line of its own, along with NUL, DEL
// and the other controls except tab. Bytes from 0x80 up and the empty value are accepted.
bool is_valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

tl::expected<HttpsClient, std::string> HttpsClient::create(Settings settings) {
  std::call_once(curl_init_once, [] { curl_init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (curl_init_result != CURLE_OK) {
    return tl::make_unexpected(std::string(curl_easy_strerror(curl_init_result)));
  }
  // Copies of the client share one immutable settings object.
  return HttpsClient(std::make_shared<const Settings>(std::move(settings)));
}

// Blocks until the reply is in, the transfer fails or the token fires. A failure before the final
// head is returned as a Failure; one after it is told through body_state, so the caller still
// learns the status.
tl::expected<Response, Failure> HttpsClient::send(const Request& request) const {
  for (const auto& header : request.headers) {
    if (!is_valid_header_name(header.name)) {
      return tl::make_unexpected(Failure{FailureKind::kInvalidHeader, "invalid HTTP header name"});
    }
    if (!is_valid_header_value(header.value)) {
      return tl::make_unexpected(
          Failure{FailureKind::kInvalidHeader, "failed to parse header value"});
    }
  }
  auto transport = [](std::string text) {
    return tl::make_unexpected(Failure{FailureKind::kTransport, std::move(text)});
  };

  std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return transport("could not allocate a transfer");

  Exchange exchange;
  exchange.easy = easy.get();
  exchange.read_body = request.read_reply_body;
  char error_text[CURL_ERROR_SIZE] = {};

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect is returned like any other reply, so a 302 reaches the caller as a 302 and the
  // request goes to no other address.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which does not mix with threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate to name the host in the URL.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Replaces the default CA file; a variable that is set but empty is ignored.
  if (const char* ca_file = std::getenv("SSL_CERT_FILE"); ca_file && *ca_file) {
    curl_easy_setopt(e, CURLOPT_CAINFO, ca_file);
  }
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings_->connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_->total_timeout.count()));
  curl_easy_setopt(e, CURLOPT_USERAGENT, settings_->user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &exchange);

  // A name with nothing after the colon removes the header. Without it libcurl may announce a
  // large body with "Expect: 100-continue" and wait before sending it.
  curl_slist* raw_headers = curl_slist_append(nullptr, "Expect:");
  std::unique_ptr<curl_slist, CurlListDeleter> headers(raw_headers);
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    // Appending to a list returns the same head, so it has to be released first: reset() alone
    // would free the list it is about to hold. On failure the old list remains owned.
    if (next) {
      (void)headers.release();
      headers.reset(next);
    }
    return next != nullptr;
  };
  for (const auto& header : request.headers) {
    // "Name;" is libcurl's way to send a header with an empty value.
    if (!add_header(header.value.empty() ? header.name + ";" : header.name + ": " + header.value)) {
      return transport("could not allocate a header");
    }
  }

  std::unique_ptr<curl_mime, CurlMimeDeleter> mime;
  if (const auto* json = std::get_if<JsonBody>(&request.body)) {
    add_header("Content-Type: application/json");
    // The size is given explicitly so that the text is not measured up to its first NUL. libcurl
    // does not copy this text, which stays valid because the request outlives the call.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json->text.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, json->text.c_str());
  } else if (const auto* stream = std::get_if<StreamBody>(&request.body)) {
    exchange.source = stream->source;
    // The same length goes to on_read and to libcurl, so both agree on where the body ends.
    exchange.remaining = stream->length;
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(stream->length));
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(e, CURLOPT_READDATA, &exchange);
  } else if (const auto* file = std::get_if<MultipartFile>(&request.body)) {
    exchange.source = file->source;
    exchange.remaining = file->length;
    mime.reset(curl_mime_init(e));
    curl_mimepart* part = mime ? curl_mime_addpart(mime.get()) : nullptr;
    if (!part) return transport("could not allocate the form");
    curl_mime_name(part, file->field_name.c_str());
    curl_mime_filename(part, file->file_name.c_str());
    if (curl_mime_type(part, file->content_type.c_str()) != CURLE_OK) {
      return transport("could not set the part's content type");
    }
    // The known length lets libcurl announce the size of the form. The two null callbacks mean
    // that the source cannot be rewound and that libcurl does not free it.
    curl_mime_data_cb(part, static_cast<curl_off_t>(file->length), on_read, nullptr, nullptr,
                      &exchange);
    curl_easy_setopt(e, CURLOPT_MIMEPOST, mime.get());
  }
  // The body kind implies a method (none: GET, stream: PUT, JSON or form: POST); any other
  // method is named explicitly.
  const char* implied = std::holds_alternative<std::monostate>(request.body) ? "GET"
                        : std::holds_alternative<StreamBody>(request.body)   ? "PUT"
                                                                             : "POST";
  // For example, a DELETE with a JSON body is set up as a POST and only its method word is
  // replaced.
  if (request.method != implied) {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

  curl_multi_add_handle(multi.get(), e);
  bool cancelled = false;
  CURLcode result = CURLE_OK;
  {
    // Wakes the poll below the moment the token fires. Declared after the handles, so it is
    // unregistered (waiting for a running callback) before they are cleaned up.
    std::optional<std::stop_callback<std::function<void()>>> wake;
    if (request.cancel) {
      wake.emplace(request.cancel->stop_token(),
                   std::function<void()>([m = multi.get()] { curl_multi_wakeup(m); }));
    }
    // Each pass moves the transfer on, looks for its end, then looks at the token, so a request
    // that finished in the same pass counts as finished and not as cancelled.
    for (;;) {
      int running = 0;
      CURLMcode code = curl_multi_perform(multi.get(), &running);
      if (code != CURLM_OK) {
        // Gives a multi-handle error an easy-handle code, so that the shared failure handling
        // below can report it.
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      CURLMsg* message = curl_multi_info_read(multi.get(), &queued);
      if (message && message->msg == CURLMSG_DONE) {
        result = message->data.result;
        break;
      }
      // Once the final head is in, the server has answered, and the exchange is allowed to finish
      // so that its answer is not lost.
      if (request.cancel && !exchange.head_complete && request.cancel->is_cancelled()) {
        cancelled = true;
        break;
      }
      // Sleeps until a socket is ready, the wake callback fires or a second has passed. A wakeup
      // sent just before this call is not lost: it makes the poll return at once.
      curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    }
  }
  // The easy handle has to leave the multi handle before either is cleaned up.
  curl_multi_remove_handle(multi.get(), e);

  if (cancelled) return tl::make_unexpected(Failure{FailureKind::kCancelled, "request cancelled"});

  // Takes the most specific text available: the body source's own error, then libcurl's detailed
  // message, then the general text for the result code.
  std::string failure_text = !exchange.source_error.empty() ? exchange.source_error
                             : error_text[0] != '\0'        ? std::string(error_text)
                                                     : std::string(curl_easy_strerror(result));
  if (!exchange.head_complete) {
    // The text for CURLE_OK would say that there was no error, which is no use as a failure
    // reason.
    if (result == CURLE_OK) failure_text = "the connection closed without a reply";
    return transport(std::move(failure_text));
  }

  Response response;
  response.status = exchange.status;
  response.content_length = exchange.content_length;
  // The order matters: the first three cases can end with an error code because a callback stopped
  // the transfer on purpose. Testing the result first would report them as read failures.
  if (!request.read_reply_body) {
    response.body_state = BodyState::kNotRead;
  } else if (exchange.declared_too_large) {
    response.body_state = BodyState::kDeclaredTooLarge;
  } else if (exchange.too_large) {
    response.body_state = BodyState::kTooLarge;
  } else if (result != CURLE_OK) {
    response.body_state = BodyState::kReadFailed;
    response.body_error = std::move(failure_text);
  } else {
    response.body = std::move(exchange.body);
  }
  return response;
}

}  // namespace upload::http
