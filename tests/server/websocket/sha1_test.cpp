#include "server/websocket/sha1.hpp"

#include <gtest/gtest.h>

#include <string>

#include "server/websocket/accept_key.hpp"
#include "server/websocket/base64.hpp"
#include "server/websocket/feed_plans.hpp"

namespace vantrel::ws {
namespace {

using testing::AsSpan;

std::string Hex(const Sha1Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const std::uint8_t byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

TEST(Sha1Test, MatchesFips180Vectors) {
  struct Case {
    std::string input;
    const char* digest;
  };
  const Case cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrst"
       "nopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Hex(ComputeSha1(AsSpan(c.input))), c.digest);
    // The same bytes fed in uneven pieces give the same digest.
    Sha1 pieces;
    for (std::size_t i = 0; i < c.input.size(); i += 7) pieces.Update(AsSpan(c.input).subspan(i, std::min<std::size_t>(7, c.input.size() - i)));
    EXPECT_EQ(Hex(pieces.Finish()), c.digest);
  }
}

TEST(Sha1Test, MillionAs) {
  const std::string block(1000, 'a');
  Sha1 sha1;
  for (int i = 0; i < 1000; ++i) sha1.Update(AsSpan(block));
  EXPECT_EQ(Hex(sha1.Finish()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Base64Test, MatchesRfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}};
  for (const auto& [input, encoded] : cases) EXPECT_EQ(EncodeBase64(AsSpan(input)), encoded) << input;
}

TEST(AcceptKeyTest, MatchesRfc6455Sample) {
  EXPECT_EQ(ComputeAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace vantrel::ws
