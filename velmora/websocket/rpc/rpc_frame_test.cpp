/*
 * Checks the frame format and the stream reader on byte strings built in memory. Encode produces a
 * whole frame, the local Append feeds it to a FrameReader, and Drain collects what can be decoded
 * so far. The cases then vary how the bytes are cut and what the payload holds.
 */
#include "websocket/rpc/rpc_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace discord::rpc {
namespace {

std::string Encode(uint32_t opcode, const std::string& payload) {
  const FrameHeader header = EncodeFrameHeader(opcode, static_cast<uint32_t>(payload.size()));
  return std::string(header.begin(), header.end()) + payload;
}

void Append(FrameReader& reader, const std::string& bytes) {
  reader.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Stops at the first incomplete frame, whose bytes stay in the reader, so a later Append and Drain
// can finish it.
std::vector<DecodedFrame> Drain(FrameReader& reader) {
  std::vector<DecodedFrame> frames;
  while (std::optional<DecodedFrame> frame = reader.Next()) {
    frames.push_back(std::move(*frame));
  }
  return frames;
}

TEST(RpcFrameTest, HeaderIsOpcodeThenLengthLittleEndian) {
  const FrameHeader header = EncodeFrameHeader(0x01020304, 0x0a0b0c0d);
  EXPECT_EQ(header, (FrameHeader{0x04, 0x03, 0x02, 0x01, 0x0d, 0x0c, 0x0b, 0x0a}));
}

TEST(RpcFrameTest, SeveralFramesInOneReadComeOutInOrder) {
  FrameReader reader;
  Append(reader, Encode(1, R"({"n":1})") + Encode(1, R"({"n":2})"));
  const std::vector<DecodedFrame> frames = Drain(reader);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].value["n"].asInt(), 1);
  EXPECT_EQ(frames[1].value["n"].asInt(), 2);
  EXPECT_EQ(reader.Buffered(), 0u);
}

TEST(RpcFrameTest, AFrameSplitAnywhereIsDeliveredOnceWhenComplete) {
  const std::string bytes = Encode(2, R"({"code":4000})");
  // Both ends are included: split 0 starts with an empty append, and the last split delivers the
  // whole frame at once, which is why the second append is skipped for it.
  for (size_t split = 0; split <= bytes.size(); ++split) {
    FrameReader reader;
    Append(reader, bytes.substr(0, split));
    std::vector<DecodedFrame> frames = Drain(reader);
    if (split < bytes.size()) {
      EXPECT_TRUE(frames.empty()) << "split at " << split;
      Append(reader, bytes.substr(split));
      frames = Drain(reader);
    }
    ASSERT_EQ(frames.size(), 1u) << "split at " << split;
    EXPECT_EQ(frames[0].opcode, 2u);
    EXPECT_EQ(frames[0].value["code"].asInt(), 4000);
  }
}

TEST(RpcFrameTest, ABadPayloadConsumesOnlyItsOwnFrame) {
  // Five thousand open brackets go past the nesting limit of the JSON reader, while the empty
  // payload below gives a frame of header bytes alone.
  const std::string deep(5000, '[');
  const std::vector<std::string> bad = {"{not json", "", deep};
  for (const std::string& payload : bad) {
    FrameReader reader;
    Append(reader, Encode(1, payload) + Encode(1, R"({"after":true})"));
    const std::vector<DecodedFrame> frames = Drain(reader);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_FALSE(frames[0].parsed);
    EXPECT_TRUE(frames[0].value.isNull());
    EXPECT_TRUE(frames[1].parsed);
    EXPECT_TRUE(frames[1].value["after"].asBool());
  }
}

TEST(RpcFrameTest, ALoneSurrogateInANameReadsAsTheReplacementCharacter) {
  FrameReader reader;
  Append(reader, Encode(1, R"({"data":{"user":{"username":"me\ud800"}}})"));
  const std::vector<DecodedFrame> frames = Drain(reader);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_TRUE(frames[0].parsed);
  // The three bytes EF BF BD are U+FFFD in UTF-8.
  EXPECT_EQ(frames[0].value["data"]["user"]["username"].asString(), "me\xef\xbf\xbd");
}

TEST(RpcFrameTest, AHugeAnnouncedLengthWaitsAndClearForgetsIt) {
  FrameReader reader;
  // Four opcode bytes, a length of 0xffffffff and one payload byte make the 9 bytes expected
  // below.
  Append(reader, Encode(1, "").substr(0, 4) + std::string("\xff\xff\xff\xff{", 5));
  EXPECT_FALSE(reader.Next());
  EXPECT_EQ(reader.Buffered(), 9u);
  reader.Clear();
  // Had the old header stayed, these bytes would count as more of its payload and Next would still
  // return nothing.
  Append(reader, Encode(1, "{}"));
  ASSERT_TRUE(reader.Next());
}

TEST(RpcFrameTest, DecimalTextIsPlainDigits) {
  EXPECT_EQ(DecimalText(0), "0");
  EXPECT_EQ(DecimalText(18446744073709551615u), "18446744073709551615");
}

}  // namespace
}  // namespace discord::rpc
