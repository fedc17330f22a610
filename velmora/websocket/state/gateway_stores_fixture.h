// Test fixture: the four social stores attached to a real gateway socket that talks to the
// Discord fake over TLS on 127.0.0.1, so events travel the real path (frame, parse, dispatch by
// module order). Time is a manual clock: heartbeats and rate-limiter ticks move only on Advance.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "discord_fake/discord_fake.h"
#include "discord_fake/manual_clock.h"
#include "discord_fake/ready_payloads.h"
#include "support/test_pki.h"
#include "velmora_fakes/client_harness.h"
#include "websocket/gateway_socket.h"
#include "websocket/json_utils.h"
#include "websocket/service_addresses.h"
#include "websocket/state/guilds.h"
#include "websocket/state/messages.h"
#include "websocket/state/self_presence.h"
#include "websocket/state/users.h"

namespace discord::state {

class GatewayStoresTest : public ::testing::Test {
 protected:
  GatewayStoresTest() {
    SetServiceAddresses(fake_.addresses());
    harness_.run([&] {
      clock_ = std::make_shared<discord_fake::ManualClock>();
      socket_ = std::make_shared<GatewaySocket>(harness_.loop(), nullptr, clock_);
      socket_->Init();
      selfPresence_ = std::make_shared<SelfPresence>(harness_.loop(), socket_, clock_);
      guilds_ = std::make_shared<Guilds>(socket_, harness_.loop());
      users_ = std::make_shared<Users>(selfPresence_, socket_, harness_.loop());
      messages_ = std::make_shared<Messages>(users_, guilds_, socket_, harness_.loop());
      guilds_->SetUsers(users_);
      selfPresence_->SetUsers(users_);
      socket_->SetGatewayModule("Users", users_);
      socket_->SetGatewayModule("Guilds", guilds_);
      socket_->SetGatewayModule("Messages", messages_);
      socket_->SetGatewayModule("SelfPresence", selfPresence_);
      socket_->SetReadyCallback([this] { Note("ready"); });
      users_->userUpdated.Connect([this](uint64_t id) { Note("user " + std::to_string(id)); });
      users_->SetRelationshipCreatedCallback([this](uint64_t id, bool discord) {
        Note("created " + std::to_string(id) + (discord ? " discord" : " game"));
      });
      users_->SetRelationshipDeletedCallback([this](uint64_t id, bool discord) {
        Note("deleted " + std::to_string(id) + (discord ? " discord" : " game"));
      });
      users_->SetPresenceChangedCallback(
          [this](uint64_t id) { Note("presence " + std::to_string(id)); });
      guilds_->channelChanged.Connect(
          [this](uint64_t id) { Note("channel " + std::to_string(id)); });
      messages_->SetMessageCreatedCallback(
          [this](uint64_t id) { Note("message " + std::to_string(id)); });
    });
  }

  ~GatewayStoresTest() override {
    harness_.run([&] {
      messages_.reset();
      users_.reset();
      guilds_.reset();
      selfPresence_.reset();
      socket_.reset();
    });
    ResetServiceAddresses();
  }

  void Note(const std::string& what) {
    std::lock_guard lock(mutex_);
    notes_.push_back(what);
  }
  std::vector<std::string> TakeNotes() {
    std::lock_guard lock(mutex_);
    return std::exchange(notes_, {});
  }

  // Connects with this READY and READY_SUPPLEMENTAL and waits until the session is ready.
  void Establish(const Json::Value& ready, const Json::Value& supplemental) {
    fake_.configure_gateway([&](discord_fake::GatewaySettings& settings) {
      settings.ready = ready;
      settings.ready_supplemental = supplemental;
    });
    harness_.run([&] { socket_->Connect(harness_.client(), fake_.gateway_url(), "token", ""); });
    const auto deadline = std::chrono::steady_clock::now() + discord_fake::kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        if (std::find(notes_.begin(), notes_.end(), "ready") != notes_.end()) {
          notes_.clear();
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    FAIL() << "the session never became ready";
  }

  // Sends a dispatch and returns once the socket has handled it (see Sync).
  void Dispatch(const std::string& event, const Json::Value& d) {
    // After a fatal failure (no session, say) every further wait would only run to its bound.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fake_.act([&](discord_fake::GatewayConnection& c) { c.dispatch(event, d); }));
    Sync();
  }
  void Dispatch(const std::string& event, const char* d) { Dispatch(event, ParseJson(d)); }
  void Dispatch(const std::string& event, const std::string& d) { Dispatch(event, ParseJson(d)); }

  // Returns once the socket has handled every frame the fake sent before, and the fake has
  // recorded every frame the socket sent before. First a marker frame with an opcode nobody
  // answers: once it arrives, so has everything the socket wrote earlier (heartbeats an Advance
  // fired included, which would otherwise pass for the answer below). Then the fake asks for a
  // heartbeat, which the socket answers only after every earlier frame.
  void Sync() {
    if (HasFatalFailure()) return;
    const int64_t marker = ++markers_;
    harness_.run([&] {
      Json::Value payload;
      payload["op"] = kMarkerOp;
      payload["d"] = marker;
      socket_->SendMessage(payload);
    });
    ASSERT_TRUE(fake_.wait_for_frame([&](const discord_fake::ReceivedFrame& frame) {
      return frame.op() == kMarkerOp && frame.payload["d"].isInt64() &&
             frame.payload["d"].asInt64() == marker;
    })) << "the socket's frames stopped reaching the fake";
    const size_t before = FramesWithOp(1).size();
    ASSERT_TRUE(fake_.act([](discord_fake::GatewayConnection& c) {
      Json::Value payload;
      payload["op"] = 1;
      payload["d"] = Json::nullValue;
      c.send(payload);
    }));
    const auto deadline = std::chrono::steady_clock::now() + discord_fake::kPatience;
    while (FramesWithOp(1).size() <= before) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::vector<std::string> FramesWithOp(int64_t op) {
    std::vector<std::string> texts;
    for (const discord_fake::ReceivedFrame& frame : fake_.frames()) {
      if (frame.op() == op) texts.push_back(frame.text);
    }
    return texts;
  }

  void Advance(uint64_t milliseconds) {
    harness_.run([&] { clock_->advance(milliseconds); });
  }

  test_support::ScopedTrust trust_;
  discord_fake::DiscordFake fake_;
  velmora_fakes::ClientHarness harness_;
  std::shared_ptr<discord_fake::ManualClock> clock_;
  std::shared_ptr<GatewaySocket> socket_;
  std::shared_ptr<SelfPresence> selfPresence_;
  std::shared_ptr<Guilds> guilds_;
  std::shared_ptr<Users> users_;
  std::shared_ptr<Messages> messages_;
  std::mutex mutex_;
  std::vector<std::string> notes_;
  static constexpr int64_t kMarkerOp = 1000;
  int64_t markers_ = 0;
};

}  // namespace discord::state
