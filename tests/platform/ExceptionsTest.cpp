// The assertion text names the condition's file relative to the repository and its line.
#include <gtest/gtest.h>

#include "platform/Exceptions.h"

TEST(Assertions, MessageNamesRepositoryPathAndLine) {
  try {
    VQ_ASSERT_MSG(false, "Unknown field type.");
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(std::string(e.className()), "EAssertionFailed");
    EXPECT_EQ(e.message(), "Unknown field type. (tests/platform/ExceptionsTest.cpp, line 8)");
  }
  try {
    VQ_ASSERT(1 == 2);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_EQ(ExceptionClassName(e), "EAssertionFailed");
    EXPECT_EQ(ExceptionMessage(e), "Assertion failure (tests/platform/ExceptionsTest.cpp, line 15)");
  }
}
