#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/https_server.h"
#include "upload_fakes/fake_reply.h"

namespace upload_fakes {

// GoFile as its client meets it, on one HTTPS server on 127.0.0.1: POST /uploadfile takes a
// multipart form with the part "file" and answers with a download page, a folder id and a
// guest token; DELETE /contents deletes content when the bearer is that content's guest token.
// Routes can be scripted with replies ("upload", "delete").
class FakeGoFile {
 public:
  static constexpr const char* kShareHost = "gofile.test";

  FakeGoFile();
  ~FakeGoFile();

  std::string host() const { return server_.host(); }
  ReplyScript& script() { return script_; }
  // Edits every default upload reply before it is sent.
  void edit_upload_reply(std::function<void(nlohmann::json&)> edit);
  // Makes the upload read this many bytes of the form, then stall until teardown.
  void stall_upload_after(std::uint64_t bytes) { stall_after_ = bytes; }

  struct Upload {
    std::string field_name;
    std::string file_name;
    std::string content_type;
    std::uint64_t bytes = 0;
    std::string sha256;
    std::string folder_id;
    std::string guest_token;
  };
  std::vector<Upload> uploads() const;

  struct Deletion {
    std::string authorization;
    std::string body;
  };
  std::vector<Deletion> deletions() const;
  // Content ids still stored.
  std::set<std::string> contents() const;

 private:
  test_support::HttpsServer server_;
  ReplyScript script_;
  mutable std::mutex mutex_;
  std::vector<Upload> uploads_;
  std::vector<Deletion> deletions_;
  std::map<std::string, std::string> tokens_;  // content id -> guest token
  std::function<void(nlohmann::json&)> edit_upload_;
  std::uint64_t stall_after_ = UINT64_MAX;
  int next_id_ = 0;
};

}  // namespace upload_fakes
