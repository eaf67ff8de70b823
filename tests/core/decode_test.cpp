#include "core/decode.hpp"

#include <gtest/gtest.h>

namespace kavrin {
namespace {

// Values built in code (not parsed) may hold non-negative integers as signed numbers.
TEST(Decode, IntegersBuiltInCodeDecodeLikeParsedOnes) {
  EXPECT_EQ(*decode_u32(json(std::int64_t{5})), 5u);
  EXPECT_EQ(*decode_u32(json(std::int64_t{4294967295})), 4294967295u);
  EXPECT_EQ(decode_u32(json(std::int64_t{4294967296})).error(),
            "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(decode_u32(json(std::int64_t{-1})).error(),
            "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(*decode_u64(json(std::int64_t{7})), 7u);
}

}  // namespace
}  // namespace kavrin
