/*
 * Imitates a file-sharing service: an upload route that hashes the file and hands out a folder id
 * with a guest token, and a delete route that accepts only that token. `tokens_` links the two,
 * holding each folder from its upload to its deletion. Scripted replies take the place of the
 * normal ones on either route. Handlers run on server threads, so the records they share with the
 * test are guarded by `mutex_`.
 */
#include "upload_fakes/gofile_fake.h"

#include <memory>

#include "util/sha256.h"

namespace upload_fakes {

using nlohmann::json;

FakeGoFile::FakeGoFile() {
  auto& routes = server_.routes();
  routes.Post("/uploadfile", [this](const httplib::Request& req, httplib::Response& res,
                                    const httplib::ContentReader& read) {
    Upload upload;
    util::Sha256 hasher;
    std::uint64_t stall_after;
    {
      std::lock_guard lock(mutex_);
      // Copied once under the lock, so the limit stays the same for this whole upload and no lock
      // is held while the body streams in.
      stall_after = stall_after_;
    }
    int parts = 0;
    bool read_ok =
        req.is_multipart_form_data() && read(
                                            [&](const httplib::MultipartFormData& part) {
                                              // Each part overwrites the fields of the one before;
                                              // the `parts` check below refuses a form with more
                                              // than one.
                                              ++parts;
                                              upload.field_name = part.name;
                                              upload.file_name = part.filename;
                                              upload.content_type = part.content_type;
                                              return true;
                                            },
                                            [&](const char* data, size_t length) {
                                              hasher.update(std::string_view(data, length));
                                              upload.bytes += length;
                                              // Checked after a piece is counted: with a limit of
                                              // 1000 and pieces of 400 bytes, it stalls at the
                                              // third, with 1200 received. Returning false then
                                              // makes `read_ok` false.
                                              if (upload.bytes >= stall_after) {
                                                server_.stall();
                                                return false;
                                              }
                                              return true;
                                            });
    // Looked up only after the body has been read. A scripted reply skips the bookkeeping below,
    // so that upload appears in neither uploads() nor contents().
    if (auto scripted = script_.next("upload")) return answer(server_, *scripted, res);
    if (!read_ok || parts != 1 || upload.field_name != "file") {
      res.status = 400;
      res.set_content(R"({"status":"error-badRequest"})", "application/json");
      return;
    }
    upload.sha256 = hasher.finish_hex();
    json reply;
    {
      std::lock_guard lock(mutex_);
      // Raised under the lock, so parallel uploads get different ids. At 1 the folder is
      // "folder-1", and its token and download page carry the same number.
      ++next_id_;
      upload.folder_id = "folder-" + std::to_string(next_id_);
      upload.guest_token = "guest-token-" + std::to_string(next_id_) + "-abcdefghij";
      tokens_[upload.folder_id] = upload.guest_token;
      uploads_.push_back(upload);
      reply = {{"status", "ok"},
               {"data",
                {{"downloadPage",
                  std::string("https://") + kShareHost + "/d/code" + std::to_string(next_id_)},
                 {"parentFolder", upload.folder_id},
                 {"guestToken", upload.guest_token},
                 {"fileName", upload.file_name}}}};
      // Runs with `mutex_` held, so the edit must not call methods here that lock it. It changes
      // only the reply: the recorded upload and the valid token stay as they were.
      if (edit_upload_) edit_upload_(reply);
    }
    res.set_content(reply.dump(), "application/json");
  });

  routes.Delete("/contents", [this](const httplib::Request& req, httplib::Response& res) {
    std::string authorization =
        req.has_header("Authorization") ? req.get_header_value("Authorization") : "";
    {
      std::lock_guard lock(mutex_);
      // Recorded before any check, so deletions() also lists refused and scripted attempts.
      deletions_.push_back({authorization, req.body});
    }
    if (auto scripted = script_.next("delete")) return answer(server_, *scripted, res);
    // Bad JSON does not throw but gives a discarded value, which leaves `id` empty and ends as not
    // found.
    json body = json::parse(req.body, nullptr, false);
    std::string id = body.is_object() ? body.value("contentsId", "") : "";
    // Taken only after the scripted answer, which may stall and would otherwise block the other
    // users of the lock. Lookup, token check and erase share it, so two deletions of one folder
    // cannot both succeed.
    std::lock_guard lock(mutex_);
    auto token = tokens_.find(id);
    if (token == tokens_.end()) {
      // Sets no error status, so the failure shows only in the body, unlike the 401 below.
      res.set_content(R"({"status":"error-notFound"})", "application/json");
    } else if (authorization != "Bearer " + token->second) {
      res.status = 401;
      res.set_content(R"({"status":"error-notPremium"})", "application/json");
    } else {
      tokens_.erase(token);
      res.set_content(R"({"status":"ok","data":{}})", "application/json");
    }
  });
  // Comes last, so both routes are in place before the first request.
  server_.start();
}

// Handlers use this object's members, so they have to end before those are destroyed.
FakeGoFile::~FakeGoFile() { server_.stop(); }

void FakeGoFile::edit_upload_reply(std::function<void(json&)> edit) {
  std::lock_guard lock(mutex_);
  edit_upload_ = std::move(edit);
}

std::vector<FakeGoFile::Upload> FakeGoFile::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

std::vector<FakeGoFile::Deletion> FakeGoFile::deletions() const {
  std::lock_guard lock(mutex_);
  return deletions_;
}

std::set<std::string> FakeGoFile::contents() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> ids;
  // Only folders not yet deleted still have a token, so the keys are what the service holds now.
  for (const auto& [id, token] : tokens_) ids.insert(id);
  return ids;
}

}  // namespace upload_fakes
