/*
 * Tests how Channel reads and updates itself from JSON, and which icon addresses ChannelHandle
 * builds for groups. The handles here have no gateway or stores, so the cases that depend on live
 * users are not exercised.
 */
#include "websocket/channel_handle.h"

#include <gtest/gtest.h>

#include "websocket/json_utils.h"
#include "websocket/service_addresses.h"

namespace discord {
namespace {

Channel Read(const char* json) { return Channel(0, ParseJson(json)); }

TEST(ChannelTest, ReadsMembersWithTheirDefaults) {
  const Channel channel = Read(R"({"id":"5","type":3,"name":"g","bitrate":64000,
    "position":2,"rtc_region":"eu","owner_id":"9","icon":"abc","last_message_id":"77",
    "is_spam":true,"permission_overwrites":[{"id":"3","type":1,"allow":"8","deny":"16"}]})");
  EXPECT_EQ(channel.id, 5u);
  EXPECT_EQ(channel.type, 3);
  EXPECT_EQ(channel.bitrate, 64000);
  // The JSON above leaves out "user_limit", so this is the default.
  EXPECT_EQ(channel.userLimit, -1);
  EXPECT_EQ(channel.rtcRegion, "eu");
  EXPECT_EQ(channel.ownerId, 9u);
  EXPECT_EQ(channel.lastMessageId, 77u);
  EXPECT_TRUE(channel.isSpam);
  ASSERT_EQ(channel.permissionOverwrites.size(), 1u);
  EXPECT_EQ(channel.permissionOverwrites[0], (PermissionOverwrite{3, true, 8, 16}));
  EXPECT_EQ(Read(R"({"id":"5","last_message_id":""})").lastMessageId, 0u);

  // Both recipient forms read alike; "recipients" wins when both are there.
  EXPECT_EQ(Read(R"({"id":"5","recipient_ids":["7"]})").recipients, std::vector<uint64_t>{7});
  EXPECT_EQ(Read(R"({"id":"5","recipients":[{"id":"7"}]})").recipients, std::vector<uint64_t>{7});
  EXPECT_EQ(Read(R"({"id":"5","recipients":[{"id":"7"}],"recipient_ids":["8"]})").recipients,
            std::vector<uint64_t>{7});
}

TEST(ChannelTest, UpdatesReportOnlyRealChanges) {
  Channel channel = Read(R"({"id":"5","type":1,"recipient_ids":["7"],"rtc_region":"eu"})");
  // "rtc_region" is missing here and "recipient_ids" repeats the stored 7, so no field differs.
  EXPECT_FALSE(channel.FromJson(ParseJson(R"({"id":"5","type":1,"recipient_ids":["7"]})")));
  EXPECT_EQ(channel.rtcRegion, "eu");  // absent: unchanged
  EXPECT_TRUE(channel.FromJson(ParseJson(R"({"id":"5","type":1,"recipient_ids":["8"]})")));
  // Only the name differs, from empty to "n". No recipient list is sent, so 8 stays stored.
  EXPECT_TRUE(channel.FromJson(ParseJson(R"({"id":"5","type":1,"name":"n"})")));
  EXPECT_FALSE(channel.FromJson(
      ParseJson(R"({"id":"5","type":1,"name":"n","permission_overwrites":[{"id":"1"}]})")));
  // The limit goes from its default -1 to 3, which is the one difference.
  EXPECT_TRUE(channel.FromJson(ParseJson(R"({"id":"5","type":1,"name":"n","user_limit":3})")));
  // Ill-typed members read as their defaults, never throw.
  EXPECT_NO_THROW(channel.FromJson(ParseJson(
      R"({"id":{},"type":"x","name":[],"recipients":5,"recipient_ids":[[]],"user_limit":1e30})")));
  EXPECT_EQ(channel.type, 0);
  // "recipients" is present though it is no array, so it clears the stored 8, and "recipient_ids"
  // is not consulted.
  EXPECT_TRUE(channel.recipients.empty());
}

TEST(ChannelHandleTest, IconAddressesOfGroups) {
  const std::string base = CurrentServiceAddresses().cdnBase;
  auto handle = [](const char* json) {
    // The empty guilds pointer cannot be locked, so Read takes its branch without a mutex.
    return ChannelHandle(std::make_shared<Channel>(0, ParseJson(json)), {}, {}, {});
  };
  // Id 0 stands for the epoch itself, 1420070400000, which divides by 8 without remainder.
  EXPECT_EQ(handle(R"({"id":"0","type":3})").IconUrl(0), base + "/assets/group_dms/0.png");
  // MsFromSnowflake(4194304) = 1 + 1420070400000, whose remainder by 8 is 1.
  EXPECT_EQ(handle(R"({"id":"4194304","type":3})").IconUrl(0), base + "/assets/group_dms/1.png");
  // Type 1 is no group, so the address is empty.
  EXPECT_EQ(handle(R"({"id":"5","type":1})").IconUrl(0), "");
  EXPECT_EQ(handle(R"({"id":"5","type":3,"icon":"ic"})").IconUrl(ChannelHandle::kWebp),
            base + "/channel-icons/5/ic.webp");
  EXPECT_EQ(handle(R"({"id":"5","type":3,"icon":"ic"})").IconUrl(ChannelHandle::kJpeg),
            base + "/channel-icons/5/ic.jpeg");
  // 7 is none of the icon types, so the extension is left off.
  EXPECT_EQ(handle(R"({"id":"5","type":3,"icon":"ic"})").IconUrl(7), base + "/channel-icons/5/ic");
}

}  // namespace
}  // namespace discord
