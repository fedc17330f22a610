/*
 * Runs the deep link manager against a real RPC manager, with a fake desktop app listening on a
 * socket in a temporary folder and a fake browser recording opened addresses. The fixture creates
 * the RPC manager, opens the page and collects reports on the loop thread, while the test bodies
 * wait and check from their own thread. The tests cover the choice between app and browser, the
 * refusals, a gateway that disappears during the wait, and a link that is ready beforehand.
 */
#include "websocket/deeplink_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora_rpc_fakes/fake_desktop_app.h"
#include "velmora_rpc_fakes/fake_url_opener.h"
#include "velmora_rpc_fakes/loop_runner.h"
#include "velmora_rpc_fakes/temp_folder.h"

namespace discord {
namespace {

using std::chrono::milliseconds;
using velmora_fakes::FakeDesktopApp;
using velmora_fakes::OnLoop;
using velmora_fakes::WaitOnLoop;

// Bounds only when a test gives up; generous, as sanitizer builds on a loaded machine are slow.
constexpr milliseconds kWait{60000};
constexpr uint64_t kApplicationId = 1234;
constexpr uint64_t kSignedInUser = 555;
const char kWebBase[] = "https://web.test";
const char kFallback[] = "https://web.test/feature/connected-games";

// Answers with fixed values; passing std::nullopt as the user stands for a gateway where nobody is
// signed in.
class FakeGateway final : public IGatewayIdentity {
 public:
  explicit FakeGateway(std::optional<uint64_t> user) : user_(user) {}
  uint64_t ApplicationId() const override { return kApplicationId; }
  std::optional<uint64_t> CurrentUserId() const override { return user_; }

 private:
  std::optional<uint64_t> user_;
};

// Written out separately from the function of the same name in the production code, so a change to
// the arguments there makes the comparison fail. Indexing "params" creates the nested object on
// first use.
Json::Value ConnectedGamesArgs() {
  Json::Value args(Json::objectValue);
  args["type"] = "USER_SETTINGS";
  args["params"]["section"] = "CONTENT_AND_SOCIAL";
  args["params"]["subsection"] = "CONNECTED_GAMES";
  return args;
}

// The report callback appends to results_ on the loop thread, so tests read and clear that vector
// only through the loop.
class DeepLinkManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OnLoop(*loop_, [this] {
      rpc::ManagerOptions options;
      // Only XDG_RUNTIME_DIR has a value, which leads the manager to the temporary folder rather
      // than to a desktop app running on the machine. The lambda refers to the fixture, so the
      // manager must not outlive it.
      options.environment = [this](const char* name) -> const char* {
        return std::string(name) == "XDG_RUNTIME_DIR" ? folder_.Path().c_str() : nullptr;
      };
      rpc_ = rpc::Manager::Create(loop_, options);
    });
  }
  // Both objects are released on the loop thread where they are used. Resetting an empty pointer
  // does nothing, so a test may drop them earlier or call this more than once.
  void TearDown() override {
    OnLoop(*loop_, [this] {
      deepLinks_.reset();
      rpc_.reset();
    });
  }

  std::string SocketAt(int index) const { return rpc::SocketPath(folder_.Path(), index); }
  // Each call replaces deepLinks_, so a second Open destroys the previous manager. The pointers
  // are moved into the new one, which leaves no extra owner behind in the fixture.
  void Open(std::shared_ptr<IGatewayIdentity> gateway, std::shared_ptr<rpc::Manager> rpc,
            bool withCallback = true) {
    OnLoop(*loop_, [&] {
      deepLinks_ = CreateDeepLinkManager(std::move(gateway), std::move(rpc), kWebBase);
      deepLinks_->OpenConnectedGamesSettings(
          withCallback
              ? IDeepLinkManager::Callback([this](const ClientResult& r) { results_.push_back(r); })
              : nullptr);
    });
  }
  // Returns once at least this many reports are in; a test that needs an exact number must check
  // the size as well.
  bool WaitForResults(size_t count) {
    return WaitOnLoop(*loop_, kWait, [&] { return results_.size() >= count; });
  }
  std::vector<ClientResult> Results() {
    return OnLoop(*loop_, [&] { return results_; });
  }

  velmora_fakes::TempFolder folder_;
  velmora_fakes::FakeUrlOpener browser_;
  std::shared_ptr<uv::ThreadedEventLoop> loop_ = velmora_fakes::MakeLoop();
  std::shared_ptr<rpc::Manager> rpc_;
  std::unique_ptr<IDeepLinkManager> deepLinks_;
  std::vector<ClientResult> results_;
};

// Which road the page takes, for each state of the desktop app. The callback reports success on
// every road.
TEST_F(DeepLinkManagerTest, TheAppIsUsedOnlyWhenItRunsAsTheSignedInUser) {
  enum class App { Absent, SameUser, OtherUser, Refusing };
  // The last two columns are not opposites: a refusing app receives the command and the browser
  // opens too.
  const struct {
    const char* name;
    App app;
    std::optional<uint64_t> signedIn;
    bool deepLinkSent;
    bool browserOpened;
  } cases[] = {
      {"no app", App::Absent, kSignedInUser, false, true},
      {"same user", App::SameUser, kSignedInUser, true, false},
      {"other user", App::OtherUser, kSignedInUser, false, true},
      {"nobody signed in here", App::SameUser, std::nullopt, false, true},
      {"app refuses", App::Refusing, kSignedInUser, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp, so it is undone first. Each case then starts with a new
    // RPC manager and inherits no connection from the one before.
    TearDown();
    SetUp();
    // TearDown leaves the reports in place, so they would otherwise count towards the next case.
    OnLoop(*loop_, [&] { results_.clear(); });
    // The browser's list grows across cases, so each one is measured from here. The "same user"
    // case starts with one address, left by "no app", and must end with one.
    const size_t urlsBefore = browser_.Urls().size();
    std::unique_ptr<FakeDesktopApp> app;
    if (c.app != App::Absent) {
      app = std::make_unique<FakeDesktopApp>(SocketAt(0));
      // For "other user" the app announces 556 against the 555 signed in here.
      app->SetReadyUser(FakeDesktopApp::MakeUser(
          c.app == App::OtherUser ? kSignedInUser + 1 : kSignedInUser, "desktop"));
      if (c.app == App::Refusing) {
        app->SetCommandHandler([](const Json::Value& command) {
          return FakeDesktopApp::ErrorReplyTo(command, 4000, "Nope");
        });
      }
    }
    Open(std::make_shared<FakeGateway>(c.signedIn), rpc_);
    ASSERT_TRUE(WaitForResults(1));
    if (c.browserOpened) {
      ASSERT_TRUE(browser_.WaitForUrls(urlsBefore + 1, kWait));
    }
    std::this_thread::sleep_for(milliseconds(50));  // room for a stray second report
    const std::vector<ClientResult> results = Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].successful);
    EXPECT_EQ(results[0].type, ErrorType::None);
    EXPECT_EQ(results[0].error, "");

    const std::vector<std::string> urls = browser_.Urls();
    ASSERT_EQ(urls.size(), urlsBefore + (c.browserOpened ? 1 : 0));
    if (c.browserOpened) {
      EXPECT_EQ(urls.back(), kFallback);
    }
    if (app) {
      // The first frame carries the client id, as a string. It arrives even when no command
      // follows, because the users are compared only after the link is ready.
      EXPECT_EQ(app->Frames().front().json["client_id"].asString(), "1234");
      const std::vector<velmora_fakes::ReceivedFrame> deepLinks = app->Commands("DEEP_LINK");
      ASSERT_EQ(deepLinks.size(), c.deepLinkSent ? 1u : 0u);
      if (c.deepLinkSent) {
        EXPECT_EQ(deepLinks[0].json["args"], ConnectedGamesArgs());
        // The command was requested with std::nullopt as its event, so the frame must have no such
        // member at all.
        EXPECT_FALSE(deepLinks[0].json.isMember("evt"));
      }
    }
  }
}

// Each call lacks one of the two objects, and the reports must come in call order, without any
// browser page.
TEST_F(DeepLinkManagerTest, MissingPiecesAreRefusedAtOnce) {
  const auto gateway = std::make_shared<FakeGateway>(kSignedInUser);
  Open(gateway, nullptr);
  Open(nullptr, rpc_);
  const std::vector<ClientResult> results = Results();  // no wait: reported before returning
  ASSERT_EQ(results.size(), 2u);
  const char* errors[] = {"RPC manager not initialized", "Gateway not initialized"};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(results[i].type, ErrorType::InvalidState);
    EXPECT_EQ(results[i].error, errors[i]);
    EXPECT_FALSE(results[i].successful);
  }
  EXPECT_TRUE(browser_.Urls().empty());
}

TEST_F(DeepLinkManagerTest, AGatewayGoneBeforeTheLinkIsReadyIsRefused) {
  FakeDesktopApp app(SocketAt(0));
  // Without a user the app holds back READY, which lets the test decide when the link becomes
  // ready.
  app.SetReadyUser(std::nullopt);
  auto gateway = std::make_shared<FakeGateway>(kSignedInUser);
  Open(gateway, rpc_);
  // The first frame shows that the connection is under way, so the continuation is already waiting
  // when the gateway goes.
  ASSERT_TRUE(app.WaitForFrames(1, kWait));
  OnLoop(*loop_, [&] { deepLinks_.reset(); });  // the client core replaced it meanwhile
  // The manager and this variable are the two strong owners, so both must let go before the weak
  // pointer in the continuation expires.
  gateway.reset();
  Json::Value ready(Json::objectValue);
  // The app's user matches on purpose, leaving the missing gateway as the only reason for the
  // refusal.
  ready["user"] = FakeDesktopApp::MakeUser(kSignedInUser, "desktop");
  app.Dispatch("READY", ready);
  ASSERT_TRUE(WaitForResults(1));
  EXPECT_EQ(Results()[0].type, ErrorType::InvalidState);
  EXPECT_EQ(Results()[0].error, "Gateway not initialized");
  EXPECT_TRUE(app.Commands("DEEP_LINK").empty());
}

TEST_F(DeepLinkManagerTest, WhenAlreadyReadyAndWithoutCallbackTheAppIsAskedAtOnce) {
  FakeDesktopApp app(SocketAt(0));
  app.SetReadyUser(FakeDesktopApp::MakeUser(kSignedInUser, "desktop"));
  // Setting the client id is enough to start the connection, before any deep link is asked for.
  OnLoop(*loop_, [&] { rpc_->SetClientId(kApplicationId); });
  ASSERT_TRUE(
      WaitOnLoop(*loop_, kWait, [&] { return rpc_->GetStatus() == rpc::Manager::Status::Ready; }));
  Open(std::make_shared<FakeGateway>(kSignedInUser), rpc_, /*withCallback=*/false);
  // With no callback there is no report to wait for, so the command's arrival at the app is the
  // sign of success.
  ASSERT_TRUE(app.WaitForCommands("DEEP_LINK", 1, kWait));
  // Opening the page sets the same client id again, and that must not cause a second connection.
  EXPECT_EQ(app.Connections(), 1u);
  EXPECT_TRUE(browser_.Urls().empty());
}

}  // namespace
}  // namespace discord
