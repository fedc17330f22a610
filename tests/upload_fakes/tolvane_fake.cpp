/*
 * Answers a client's API calls and its presigned PUTs from memory, on two servers that share the
 * state guarded by mutex_. A creation request issues an upload id and a storage address, the PUT
 * to that address leaves a StoredObject under the id, and completion succeeds only when the
 * client's checksum equals that object's. A handler first records the request, then lets a
 * scripted reply take over, and only then looks at credentials or state. Scripted requests are
 * therefore counted too, but they change nothing else.
 */
#include "upload_fakes/tolvane_fake.h"

#include "util/sha256.h"

namespace upload_fakes {
namespace {

using nlohmann::json;

// Pads with x up to a fixed length: ("up", 1, 16) gives "up1" and thirteen x. As x is no digit, 1
// and 11 still give different ids.
std::string numbered(const std::string& prefix, int n, std::size_t length) {
  std::string text = prefix + std::to_string(n);
  text.resize(length, 'x');
  return text;
}

// An absent header reads as empty text, which never matches a stored credential because those
// begin with "Bearer ".
std::string header(const httplib::Request& req, const char* name) {
  return req.has_header(name) ? req.get_header_value(name) : std::string();
}

}  // namespace

// Routes are registered before the servers start, so no request can meet a half-filled route
// table.
FakeTolvane::FakeTolvane() {
  serve_api();
  serve_storage();
  api_.start();
  storage_.start();
}

// The handlers use the mutex and the maps, which are destroyed before the servers because they are
// declared after them. Stopping here comes while that state still exists.
FakeTolvane::~FakeTolvane() {
  api_.stop();
  storage_.stop();
}

// The edit later runs with mutex_ held, so it must not call back into methods such as calls() or
// count(), which take the same lock.
void FakeTolvane::edit_create_reply(std::function<void(json&)> edit) {
  std::lock_guard lock(mutex_);
  edit_create_ = std::move(edit);
}

// Credentials are kept as the whole header value: id "d" and token "t" are accepted as "Bearer
// d.t".
void FakeTolvane::add_device(const std::string& id, const std::string& token) {
  std::lock_guard lock(mutex_);
  credentials_.insert("Bearer " + id + "." + token);
}

void FakeTolvane::forget_devices() {
  std::lock_guard lock(mutex_);
  credentials_.clear();
}

std::vector<FakeTolvane::Call> FakeTolvane::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Takes the label given to record(), such as "create", not the URL path.
int FakeTolvane::count(const std::string& route) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& call : calls_) n += call.route == route;
  return n;
}

// Copies in the order of the id's text, not of creation: "up10x..." comes before "up1x...". A
// repeated PUT to one id replaces the earlier object.
std::vector<FakeTolvane::StoredObject> FakeTolvane::objects() const {
  std::lock_guard lock(mutex_);
  std::vector<StoredObject> out;
  for (const auto& [id, object] : objects_) out.push_back(object);
  return out;
}

void FakeTolvane::record(const std::string& route, const httplib::Request& req) {
  std::lock_guard lock(mutex_);
  calls_.push_back({route, req.path, header(req, "Authorization"), req.body});
}

// Takes mutex_ itself, and the mutex is not recursive, so handlers must call this before they
// lock.
bool FakeTolvane::authorised(const httplib::Request& req) const {
  std::lock_guard lock(mutex_);
  return credentials_.count(header(req, "Authorization")) > 0;
}

void FakeTolvane::serve_api() {
  auto& routes = api_.routes();
  routes.Post("/v1/devices", [this](const httplib::Request& req, httplib::Response& res) {
    record("devices", req);
    if (auto scripted = script_.next("devices")) return answer(api_, *scripted, res);
    std::lock_guard lock(mutex_);
    // Devices and uploads draw from one counter: after device 1 the first upload is number 2.
    ++next_id_;
    std::string id = numbered("device-", next_id_, 36);
    std::string token = numbered("token-", next_id_, 43);
    credentials_.insert("Bearer " + id + "." + token);
    res.set_content(json{{"deviceId", id}, {"deviceToken", token}}.dump(), "application/json");
  });

  routes.Post("/v1/uploads", [this](const httplib::Request& req, httplib::Response& res) {
    record("create", req);
    if (auto scripted = script_.next("create")) return answer(api_, *scripted, res);
    if (!authorised(req))
      return answer(api_, reply(401, R"({"error":{"message":"unknown device"}})"), res);
    json request = json::parse(req.body, nullptr, false);
    std::lock_guard lock(mutex_);
    ++next_id_;
    std::string id = numbered("up", next_id_, 16);
    uploads_[id] = request;
    // A missing, negative or textual size becomes "0". The storage later wants this text to equal
    // the PUT's Content-Length, so a declared 5 needs a body of 5 bytes.
    std::string size = request.is_object() && request["sizeBytes"].is_number_unsigned()
                           ? std::to_string(request["sizeBytes"].get<std::uint64_t>())
                           : "0";
    json reply = {
        {"uploadId", id},
        {"uploadUrl", "https://" + storage_.host() + "/tolvane-drop-production/uploads/" + id +
                          "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=fake%2Fcred"
                          "&X-Amz-Expires=300&X-Amz-Signature=" +
                          std::string(64, 'a')},
        {"requiredHeaders",
         {{"Content-Type", request.value("contentType", "")},
          {"If-None-Match", "*"},
          {"X-Amz-Meta-Upload-Id", id},
          {"X-Amz-Meta-Expected-Size", size}}},
        {"shareUrl", std::string("https://") + kShareHost + "/d/" + id}};
    // The edit comes last, so it changes only what the client reads; the id and the stored request
    // stay as issued.
    if (edit_create_) edit_create_(reply);
    res.set_content(reply.dump(), "application/json");
  });

  routes.Post(R"(/v1/uploads/([^/]+)/complete)", [this](const httplib::Request& req,
                                                        httplib::Response& res) {
    record("complete", req);
    if (auto scripted = script_.next("complete")) return answer(api_, *scripted, res);
    if (!authorised(req)) return answer(api_, upload_fakes::reply(401), res);
    std::string id = req.matches[1];
    json body = json::parse(req.body, nullptr, false);
    std::lock_guard lock(mutex_);
    auto object = objects_.find(id);
    // The order matters: the object must exist before it is read, and value() throws on JSON that
    // is not an object.
    if (object == objects_.end() || !object->second.complete || !body.is_object() ||
        body.value("checksumSha256", "") != object->second.sha256) {
      res.status = 409;
      res.set_content(R"({"error":{"message":"checksum mismatch"}})", "application/json");
      return;
    }
    res.set_content(json{{"shareUrl", std::string("https://") + kShareHost + "/d/" + id},
                         {"expiresAt", "2026-12-18T10:00:00Z"}}
                        .dump(),
                    "application/json");
  });

  routes.Post(
      R"(/v1/uploads/([^/]+)/renew)", [this](const httplib::Request& req, httplib::Response& res) {
        record("renew", req);
        if (auto scripted = script_.next("renew")) return answer(api_, *scripted, res);
        if (!authorised(req)) return answer(api_, upload_fakes::reply(401), res);
        std::string id = req.matches[1];
        res.set_content(json{{"shareUrl", std::string("https://") + kShareHost + "/d/" + id},
                             {"expiresAt", "2026-12-20T10:00:00Z"}}
                            .dump(),
                        "application/json");
      });

  routes.Delete(R"(/v1/uploads/([^/]+))",
                [this](const httplib::Request& req, httplib::Response& res) {
                  record("delete", req);
                  if (auto scripted = script_.next("delete")) return answer(api_, *scripted, res);
                  if (!authorised(req)) return answer(api_, upload_fakes::reply(401), res);
                  res.status = 204;
                });
}

void FakeTolvane::serve_storage() {
  storage_.routes().Put(
      R"(/tolvane-drop-production/uploads/([^/]+))",
      [this](const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader& read) {
        record("storage", req);
        if (auto scripted = script_.next("storage")) return answer(storage_, *scripted, res);
        StoredObject object;
        object.upload_id = req.matches[1];
        object.had_expect = req.has_header("Expect");
        for (const auto& [name, value] : req.headers) object.headers.emplace(name, value);
        util::Sha256 hasher;
        // Read once per PUT, so a limit set during a transfer applies from the next one.
        const std::uint64_t stall_after = stall_storage_after_.load();
        read([&](const char* data, size_t length) {
          hasher.update(std::string_view(data, length));
          object.bytes += length;
          // Checked after counting, so the stop falls on a chunk's end: with a limit of 10000 and
          // chunks of 4096 it comes at 12288.
          if (object.bytes >= stall_after) {
            storage_.stall();
            return false;
          }
          return true;
        });
        object.sha256 = hasher.finish_hex();
        object.complete = std::to_string(object.bytes) == header(req, "Content-Length");
        // The signed address is the only credential here, so a PUT that also carries the device's
        // Authorization is refused.
        bool headers_ok =
            header(req, "If-None-Match") == "*" &&
            header(req, "X-Amz-Meta-Expected-Size") == header(req, "Content-Length") &&
            header(req, "X-Amz-Meta-Upload-Id") == object.upload_id &&
            req.has_header("Content-Type") && !req.has_header("Authorization");
        {
          // Locked only for the store, so tests can still query the fake while a transfer stalls.
          // Refused PUTs are stored as well.
          std::lock_guard lock(mutex_);
          objects_[object.upload_id] = object;
        }
        res.status = object.complete && headers_ok ? 200 : 400;
      });
}

}  // namespace upload_fakes
