#include "webdriver_client.h"

#include <curl/curl.h>

#include <thread>

namespace program_e2e {
namespace {

// libcurl may deliver one answer in several pieces, so each is appended. Returning any other count
// than the one received would make libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Shifts six bits per character into `buffer` and takes a byte out once eight are waiting. For
// "TWFu" the first two characters are 19 and 22: 19 * 64 + 22 = 1238, whose top eight of 12 bits
// are 77, 'M'; the other four wait for the next character.
std::string base64_decode(const std::string& text) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    const auto at = kAlphabet.find(c);
    // Line breaks and '=' padding add no bits, and fewer than eight bits left at the end are
    // dropped.
    if (at == std::string::npos) continue;
    // Bits already written out are not cleared: they move up and fall off the unsigned value, and
    // the 0xff mask below hides them.
    buffer = (buffer << 6) | static_cast<unsigned>(at);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace

tl::expected<nlohmann::json, std::string> WebDriverClient::request(
    const std::string& method, const std::string& path, const std::optional<nlohmann::json>& body,
    long timeout_seconds) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return tl::make_unexpected("curl_easy_init failed");
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
  std::string answer;
  const std::string payload = body ? body->dump() : std::string();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps only this pointer, so `payload` has to live until the transfer is over.
  if (body) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
  // Keeps proxy settings in the environment from diverting a loopback call.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  const CURLcode code = curl_easy_perform(curl);
  // The list is used during the transfer and not copied, so it is freed only now.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // Covers transport failures only. An HTTP error status still gives CURLE_OK, and the "error"
  // member below reports it.
  if (code != CURLE_OK) return tl::make_unexpected(std::string(curl_easy_strerror(code)));
  // The `false` turns parse exceptions off: bad JSON comes back as a discarded value.
  auto parsed = nlohmann::json::parse(answer, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("value")) {
    return tl::make_unexpected("not a WebDriver answer: " + answer);
  }
  const auto& value = parsed["value"];
  if (value.is_object() && value.contains("error")) return tl::make_unexpected(value.dump());
  return value;
}

bool WebDriverClient::wait_ready(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The deadline is checked only between attempts, so the call can outlast `limit` by one 2 s
  // request and one pause. A refused connection just leads to another attempt.
  while (std::chrono::steady_clock::now() < deadline) {
    auto status = request("GET", "/status", std::nullopt, 2);
    if (status && status->value("ready", false)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

tl::expected<void, std::string> WebDriverClient::new_session(const std::string& binary,
                                                             const std::vector<std::string>& args) {
  nlohmann::json capabilities = {
      {"capabilities",
       {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", binary}, {"args", args}}}}}}}};
  // Longer than the default limit, because the driver launches the program before it answers.
  auto created = request("POST", "/session", capabilities, 60);
  if (!created) return tl::make_unexpected(created.error());
  session_ = created->value("sessionId", "");
  // An empty id means "no session" to delete_session(), so it cannot pass for a success.
  if (session_.empty()) return tl::make_unexpected("no session id: " + created->dump());
  return {};
}

void WebDriverClient::delete_session() {
  if (session_.empty()) return;
  (void)request("DELETE", "/session/" + session_, std::nullopt, 10);
  // The id goes even when the DELETE failed, so a second call does nothing.
  session_.clear();
}

tl::expected<std::vector<std::string>, std::string> WebDriverClient::window_handles() {
  auto handles = request("GET", "/session/" + session_ + "/window/handles", std::nullopt);
  if (!handles) return tl::make_unexpected(handles.error());
  return handles->get<std::vector<std::string>>();
}

tl::expected<void, std::string> WebDriverClient::switch_to(const std::string& handle) {
  auto switched =
      request("POST", "/session/" + session_ + "/window", nlohmann::json{{"handle", handle}});
  if (!switched) return tl::make_unexpected(switched.error());
  return {};
}

// "args" is empty, so the script finds the driver's callback at arguments[0].
tl::expected<nlohmann::json, std::string> WebDriverClient::execute_async(
    const std::string& script) {
  return request("POST", "/session/" + session_ + "/execute/async",
                 nlohmann::json{{"script", script}, {"args", nlohmann::json::array()}});
}

tl::expected<nlohmann::json, std::string> WebDriverClient::execute(const std::string& script) {
  return request("POST", "/session/" + session_ + "/execute/sync",
                 nlohmann::json{{"script", script}, {"args", nlohmann::json::array()}});
}

tl::expected<std::string, std::string> WebDriverClient::screenshot() {
  auto shot = request("GET", "/session/" + session_ + "/screenshot", std::nullopt);
  if (!shot) return tl::make_unexpected(shot.error());
  if (!shot->is_string()) return tl::make_unexpected("no screenshot");
  return base64_decode(shot->get<std::string>());
}

}  // namespace program_e2e
