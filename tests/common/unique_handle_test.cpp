#include "common/unique_handle.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vantrel {
namespace {

// Handles are ints here; each fake type closes into its own list so a test sees what was closed.
std::vector<int> closed;

struct NullIsInvalid {  // like HHOOK or HWND
  using Handle = int;
  static Handle Invalid() noexcept { return 0; }
  static void Close(Handle handle) noexcept { closed.push_back(handle); }
};
struct AllBitsIsInvalid {  // like a file HANDLE, where INVALID_HANDLE_VALUE means none and 0 is a handle
  using Handle = int;
  static Handle Invalid() noexcept { return -1; }
  static void Close(Handle handle) noexcept { closed.push_back(handle); }
};

template <typename Traits>
class UniqueHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { closed.clear(); }
};
using BothKinds = ::testing::Types<NullIsInvalid, AllBitsIsInvalid>;
TYPED_TEST_SUITE(UniqueHandleTest, BothKinds);

// The other kind's "none" is a real handle here, and is closed like any other.
TYPED_TEST(UniqueHandleTest, ClosesEveryRealHandleOnceAndNeverItsInvalidValue) {
  using Handle = UniqueHandle<TypeParam>;
  const int real = TypeParam::Invalid() == 0 ? -1 : 0;
  {
    Handle empty;
    EXPECT_FALSE(empty);
    Handle invalid(TypeParam::Invalid());
    EXPECT_FALSE(invalid);
    Handle held(real);
    EXPECT_TRUE(held);
    EXPECT_EQ(held.get(), real);
  }
  EXPECT_EQ(closed, std::vector<int>{real});
}

TYPED_TEST(UniqueHandleTest, MovesHandOverResetClosesAndReleaseDoesNot) {
  using Handle = UniqueHandle<TypeParam>;
  Handle first(7);
  Handle second(std::move(first));
  EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): a moved-from owner is empty
  EXPECT_EQ(second.get(), 7);

  Handle third(8);
  third = std::move(second);  // closes 8, takes 7
  EXPECT_EQ(closed, std::vector<int>{8});
  EXPECT_EQ(third.get(), 7);

  third.reset(9);  // closes 7
  EXPECT_EQ(third.release(), 9);
  EXPECT_FALSE(third);
  third.reset();
  EXPECT_EQ(closed, (std::vector<int>{8, 7}));
}

}  // namespace
}  // namespace vantrel
