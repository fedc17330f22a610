#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/https_server.h"
#include "upload_fakes/fake_reply.h"

namespace upload_fakes {

// Tolvane Drop as its client meets it: the JSON API (devices, uploads, complete, renew,
// delete) on one HTTPS server and the object storage behind its presigned addresses on
// another, both on 127.0.0.1. By default it behaves like the real service: it registers
// devices, answers 401 to unknown credentials, hands out presigned addresses and checks at
// completion that the checksum matches what storage received. Routes can be scripted with
// replies ("devices", "create", "complete", "renew", "delete", "storage").
class FakeTolvane {
 public:
  static constexpr const char* kShareHost = "share.tolvane.test";

  FakeTolvane();
  ~FakeTolvane();

  std::string api_host() const { return api_.host(); }
  std::string storage_host() const { return storage_.host(); }

  ReplyScript& script() { return script_; }
  // Edits every default creation reply before it is sent (to break one field on purpose).
  void edit_create_reply(std::function<void(nlohmann::json&)> edit);
  // Makes the storage read this many bytes of a PUT, then stall until teardown.
  void stall_storage_after(std::uint64_t bytes) { stall_storage_after_ = bytes; }
  // Accepts an identity as if the service had issued it.
  void add_device(const std::string& id, const std::string& token);
  // Forgets every issued identity: later calls with them get 401.
  void forget_devices();

  struct Call {
    std::string route;
    std::string path;
    std::string authorization;
    std::string body;
  };
  std::vector<Call> calls() const;
  int count(const std::string& route) const;

  struct StoredObject {
    std::string upload_id;
    std::uint64_t bytes = 0;
    std::string sha256;
    bool complete = false;    // Content-Length bytes arrived
    bool had_expect = false;  // an Expect header was sent
    std::multimap<std::string, std::string> headers;
  };
  std::vector<StoredObject> objects() const;

 private:
  void record(const std::string& route, const httplib::Request& req);
  bool authorised(const httplib::Request& req) const;
  void serve_api();
  void serve_storage();

  test_support::HttpsServer api_;
  test_support::HttpsServer storage_;
  ReplyScript script_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::set<std::string> credentials_;
  std::map<std::string, StoredObject> objects_;
  std::map<std::string, nlohmann::json> uploads_;  // id -> creation request
  std::function<void(nlohmann::json&)> edit_create_;
  std::atomic<std::uint64_t> stall_storage_after_{UINT64_MAX};
  int next_id_ = 0;
};

}  // namespace upload_fakes
