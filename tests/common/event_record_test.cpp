#include "common/event_record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {
namespace {

EventRecord FromHex(const std::string& hex) {
  EventRecord bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

struct WorkedExample {
  const char* name;
  EventRecord built;
  const char* expected_hex;
};

TEST(EventRecordTest, WorkedExamplesAreByteExact) {
  const std::vector<WorkedExample> examples = {
      {"frame at 60 Hz", BuildFrameRecord(16'666'667), "00 00 00 00 00 00 FE 50 2B"},
      {"first frame 250 ms after start", BuildFrameRecord(250'000'000), "00 00 00 00 00 0E E6 B2 80"},
      {"move 3 right 2 up",
       BuildMouseRecord(8'000'000, {3.0f, -2.0f, 0x0200, 0, 0, 123'456'789, 0}),
       "04 00 00 00 00 00 7A 12 00 40 40 00 00 C0 00 00 00 00 00 02 00 00 00 00 00 00 00 00 00 07 5B CD 15 "
       "00 00 00 00 00 00 00 00"},
      {"wheel notch away",
       BuildMouseRecord(1'000'000, {0.0f, 0.0f, 0x020A, 0x00780000, 0, 123'456'800, 0}),
       "04 00 00 00 00 00 0F 42 40 00 00 00 00 00 00 00 00 00 00 02 0A 00 78 00 00 00 00 00 00 07 5B CD 20 "
       "00 00 00 00 00 00 00 00"},
      {"wheel notch toward, all fields set",
       BuildMouseRecord(0xFFFF'FFFF'FFFF'FFFF,
                        {-5.0f, 1.0f, 0x020A, 0xFF880000, 0x00000001, 0xFFFFFFFF, 0x0123456789ABCDEF}),
       "04 FF FF FF FF FF FF FF FF C0 A0 00 00 3F 80 00 00 00 00 02 0A FF 88 00 00 00 00 00 01 FF FF FF FF "
       "01 23 45 67 89 AB CD EF"},
  };
  for (const auto& example : examples) {
    SCOPED_TRACE(example.name);
    EXPECT_EQ(example.built, FromHex(example.expected_hex));
  }
}

TEST(EventRecordTest, RawMouseExamplesAreByteExact) {
  const std::vector<WorkedExample> examples = {
      {"1000 Hz report, 3 counts right, 2 up",
       BuildRawMouseRecord(1'000'000, {1, 0x0000, 3, -2, 0, 0, 0}),
       "05 00 00 00 00 00 0F 42 40 00 01 00 00 00 00 00 03 FF FF FF FE 00 00 00 00 00 00 00 00"},
      {"wheel notch toward the user from a device with no handle",
       BuildRawMouseRecord(125'000, {0, 0x0000, 0, 0, 0x0400, -120, 0}),
       "05 00 00 00 00 00 01 E8 48 00 00 00 00 00 00 00 00 00 00 00 00 04 00 FF 88 00 00 00 00"},
      {"absolute move with the left button down, every field set",
       BuildRawMouseRecord(0xFFFF'FFFF'FFFF'FFFF, {0xFFFE, 0x0001, 65535, -2147483647 - 1, 0x0001, 120, 0x89ABCDEF}),
       "05 FF FF FF FF FF FF FF FF FF FE 00 01 00 00 FF FF 80 00 00 00 00 01 00 78 89 AB CD EF"},
  };
  for (const auto& example : examples) {
    SCOPED_TRACE(example.name);
    EXPECT_EQ(example.built, FromHex(example.expected_hex));
  }
}

TEST(EventRecordTest, BufferLengthIsExactlyTheRecordLength) {
  const EventRecord frame = BuildFrameRecord(1);
  const EventRecord mouse = BuildMouseRecord(1, {});
  EXPECT_EQ(frame.size(), kFrameRecordSize);
  EXPECT_EQ(mouse.size(), kMouseRecordSize);
  EXPECT_EQ(frame.size(), 9u);
  EXPECT_EQ(mouse.size(), 41u);
  EXPECT_EQ(BuildRawMouseRecord(1, {}).size(), 29u);
}

}  // namespace
}  // namespace vantrel
