// The integer stack: its order, its flags, its constructor on an exhausted
// heap, and the assertion of its empty test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>

#include "ch4_Stack-OA.h"
#include "exhaustible_heap.h"

namespace {

// Gives each test a new stack of its own; the fatal assertion in SetUp keeps a test's body from
// running on a null one.
class IntegerStack : public testing::Test {
protected:
    void SetUp() override {
        stoiva = ConstructorStoivas();
        ASSERT_NE(stoiva, nullptr);
    }
    void TearDown() override {
        DestructorStoiva(&stoiva);
    }
    TStoiva* stoiva = NULL;
};

TEST_F(IntegerStack, IsEmptyAndNotFullWhenNew) {
    EXPECT_EQ(keni(stoiva), 1);
    EXPECT_EQ(gemati(stoiva), 0);
}

TEST_F(IntegerStack, KeepsFiveIntegersInReverseOrder) {
    // Starts at a value that is neither 0 nor 1, so the checks show that othisi itself wrote the
    // flag.
    int overflow = -1;
    for (int i = 1; i <= 5; i++) {
        othisi(stoiva, i, &overflow);
        EXPECT_EQ(overflow, 0) << "push of " << i;
    }
    EXPECT_EQ(gemati(stoiva), 1);
    othisi(stoiva, 6, &overflow);
    EXPECT_EQ(overflow, 1);

    int underflow = -1;
    for (int expected = 5; expected >= 1; expected--) {
        int number = 0;
        exagogi(stoiva, &number, &underflow);
        EXPECT_EQ(underflow, 0);
        EXPECT_EQ(number, expected) << "the refused 6 must not be on the stack";
    }
    int number = 42;
    exagogi(stoiva, &number, &underflow);
    EXPECT_EQ(underflow, 1);
    EXPECT_EQ(number, 42) << "an empty stack leaves the caller's integer as it was";
    EXPECT_EQ(keni(stoiva), 1);
}

// The flag changes from 7 to 1 on the refused sixth push, and the pop must then write 0 over that
// 1, not merely leave the flag alone on success.
TEST_F(IntegerStack, WritesTheFlagOnEveryCall) {
    int flag = 7;
    for (int i = 0; i < 5; i++)
        othisi(stoiva, i, &flag);
    othisi(stoiva, 5, &flag);
    EXPECT_EQ(flag, 1);
    int number = 0;
    exagogi(stoiva, &number, &flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(gemati(stoiva), 0) << "a pop frees a slot";
    othisi(stoiva, 9, &flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(gemati(stoiva), 1);
}

TEST_F(IntegerStack, DestructorNullsTheHandleAndMayBeCalledAgain) {
    DestructorStoiva(&stoiva);
    EXPECT_EQ(stoiva, nullptr);
    // The second call gets a null handle, as TearDown's call does after this test.
    DestructorStoiva(&stoiva);
    EXPECT_EQ(stoiva, nullptr);
}

TEST(IntegerStackConstructor, ReturnsNullWhenTheHeapHasNothing) {
    heapExhausted = true;
    TStoiva* stoiva = ConstructorStoivas();
    // Reset before the check, since the flag is a global that the program's later tests share.
    heapExhausted = false;
    EXPECT_EQ(stoiva, nullptr);
}

// EXPECT_DEATH runs each call in a child process and searches its error output for the assertion's
// text. The test therefore needs a build with assertions on, and depends on the exact spelling of
// the asserted condition.
TEST(IntegerStackDeathTest, EmptyTestAndPopOfNoStackFailTheAssertion) {
    TStoiva* none = NULL;
    int number = 0;
    int flag = 0;
    EXPECT_DEATH(keni(none), testing::HasSubstr("StoivaPtr!=NULL"));
    EXPECT_DEATH(exagogi(none, &number, &flag), testing::HasSubstr("StoivaPtr!=NULL"));
}

}  // namespace
