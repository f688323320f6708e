// The record stack: its order, its flags, its use of the copy operation,
// and the assertions that guard it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <string>

#include "Stack-OA.h"
#include "exhaustible_heap.h"

namespace {

// A copy operation that counts its calls and copies as the element's own.
int copies = 0;
// Handed to the stack as its copy operation, so copies shows how often the stack called it.
void countingCopy(TStoixeioyStoivas* Target, TStoixeioyStoivas Source) {
    copies++;
    TSstoiva_setValue1(Target, Source);
}

// The initialiser zeroes the whole chars array and strncpy stops one short of its end, so a text
// that is too long is cut and still ends in a NUL.
TStoixeioyStoivas element(int number, const char* text) {
    TStoixeioyStoivas e = {number, ""};
    std::strncpy(e.chars, text, sizeof e.chars - 1);
    return e;
}

class Stack : public testing::Test {
protected:
    // copies is shared by the tests of this file, so it goes back to 0 before each one.
    void SetUp() override {
        stoiva = Stoiva_Constructor();
        copies = 0;
    }
    // A test may have destroyed the stack itself. The destructor asserts that the handle is not
    // null, so it must not be called a second time.
    void TearDown() override {
        if (stoiva != NULL)
            Stoiva_Destructor(&stoiva);
    }
    // overflow starts at -1, which is neither of the flag's values, so a push that never sets it
    // fails the check.
    void push(int number, int expectedOverflow) {
        int overflow = -1;
        Stoiva_othisi(stoiva, element(number, "e"), &overflow, countingCopy);
        EXPECT_EQ(overflow, expectedOverflow) << "push of " << number;
    }
    TStoiva* stoiva = NULL;
};

TEST_F(Stack, IsEmptyAndNotFullWhenNew) {
    EXPECT_EQ(Stoiva_keni(stoiva), 1);
    EXPECT_EQ(Stoiva_gemati(stoiva), 0);
}

// The full flag must be 0 before each of the five pushes and 1 after the last, which pins the
// capacity at exactly five.
TEST_F(Stack, TakesFiveElementsAndRefusesTheSixth) {
    for (int i = 1; i <= 5; i++) {
        EXPECT_EQ(Stoiva_gemati(stoiva), 0);
        push(i, 0);
    }
    EXPECT_EQ(Stoiva_gemati(stoiva), 1);
    EXPECT_EQ(Stoiva_keni(stoiva), 0);
    push(6, 1);
    EXPECT_EQ(copies, 5) << "a refused push copies nothing";

    TStoixeioyStoivas top = {0, ""};
    int underflow = -1;
    Stoiva_exagogi(stoiva, &top, &underflow, countingCopy);
    EXPECT_EQ(top.number, 5) << "the refused element did not replace the top";
}

TEST_F(Stack, PopsInReverseOrderAndLeavesTheElementAloneWhenEmpty) {
    int overflow = -1;
    Stoiva_othisi(stoiva, element(1, "one"), &overflow, countingCopy);
    Stoiva_othisi(stoiva, element(2, "two"), &overflow, countingCopy);
    Stoiva_othisi(stoiva, element(3, "three"), &overflow, countingCopy);

    // Listed in the order the pops must give them, last pushed first.
    const TStoixeioyStoivas expected[] = {element(3, "three"), element(2, "two"),
                                          element(1, "one")};
    for (const TStoixeioyStoivas& e : expected) {
        TStoixeioyStoivas popped = {0, ""};
        int underflow = -1;
        Stoiva_exagogi(stoiva, &popped, &underflow, TSstoiva_setValue1);
        EXPECT_EQ(underflow, 0);
        EXPECT_EQ(popped.number, e.number);
        EXPECT_STREQ(popped.chars, e.chars);
    }
    EXPECT_EQ(Stoiva_keni(stoiva), 1);

    TStoixeioyStoivas untouched;
    // Fills the record with a known pattern, so that a write by the refused pop would show in the
    // byte comparison.
    std::memset(&untouched, 'u', sizeof untouched);
    TStoixeioyStoivas before = untouched;
    int underflow = 0;
    // The three pushes above were counted, so the count restarts for the pop from the empty stack.
    copies = 0;
    Stoiva_exagogi(stoiva, &untouched, &underflow, countingCopy);
    EXPECT_EQ(underflow, 1);
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0);
    EXPECT_EQ(copies, 0);
}

// Three pushes and one pop make 4 copies, and two more pops make 6. The third push takes the place
// that 2 had, so the last pops give 3 and then 1.
TEST_F(Stack, CopiesOncePerSuccessfulPushOrPopThroughTheGivenOperation) {
    int flag = 0;
    TStoixeioyStoivas popped = {0, ""};
    push(1, 0);
    push(2, 0);
    Stoiva_exagogi(stoiva, &popped, &flag, countingCopy);
    push(3, 0);  // reuses the freed slot
    EXPECT_EQ(copies, 4);
    Stoiva_exagogi(stoiva, &popped, &flag, countingCopy);
    EXPECT_EQ(popped.number, 3);
    Stoiva_exagogi(stoiva, &popped, &flag, countingCopy);
    EXPECT_EQ(popped.number, 1);
    EXPECT_EQ(copies, 6);
}

// Goes from five elements to four and back to five: the full flag must follow the count down as
// well as up.
TEST_F(Stack, IsNeverFullWithFewerThanFiveElements) {
    int flag = 0;
    TStoixeioyStoivas popped;
    for (int i = 0; i < 5; i++)
        push(i, 0);
    Stoiva_exagogi(stoiva, &popped, &flag, countingCopy);
    EXPECT_EQ(Stoiva_gemati(stoiva), 0);
    push(9, 0);
    EXPECT_EQ(Stoiva_gemati(stoiva), 1);
}

// The destructor gets the address of the handle, which is what lets it null the fixture's own
// pointer; TearDown then skips its call.
TEST_F(Stack, DestructorNullsTheCallersHandle) {
    Stoiva_Destructor(&stoiva);
    EXPECT_EQ(stoiva, nullptr);
}

// Whether a failure report shows the expression text whole, not as a part
// of a longer one: "StoivaPtr" must not pass for "StoivaPtr!=NULL".
testing::Matcher<const std::string&> showsExpression(const std::string& text) {
    // The lambda holds its own copy of text, since the matcher is used after this function has
    // returned.
    return testing::Truly([text](const std::string& report) {
        // isalnum is defined for unsigned char values and EOF, so a negative char must be
        // converted first.
        auto continuesName = [](char c) { return std::isalnum((unsigned char)c) || c == '_'; };
        // A rejected match does not end the search, since the same text may stand alone further
        // along the report.
        for (std::size_t at = report.find(text); at != std::string::npos;
             at = report.find(text, at + 1)) {
            std::size_t end = at + text.size();
            // At either end of the report a blank serves as the neighbour, so a match there passes
            // that side of the test.
            char before = at > 0 ? report[at - 1] : ' ';
            char after = end < report.size() ? report[end] : ' ';
            // Looking for "StoivaPtr", the place in "StoivaPtr!=NULL" is rejected by the '!' after
            // it, and the one in "*StoivaPtrPtr" by the '*' before it and the P after it.
            if (!continuesName(before) && before != '*' && !continuesName(after) &&
                after != '!' && after != '=')
                return true;
        }
        return false;
    });
}

using StackDeathTest = Stack;

// EXPECT_DEATH runs its statement in a child process, so one test can go through several aborts
// and continue. The matcher checks that the intended assertion fired, not just that something
// died.
TEST_F(StackDeathTest, NullHandleFailsEachOperationWithItsExpression) {
    TStoiva* none = NULL;
    TStoixeioyStoivas e = {1, "a"};
    int flag = 0;
    EXPECT_DEATH(Stoiva_keni(none), showsExpression("StoivaPtr"));
    EXPECT_DEATH(Stoiva_gemati(none), showsExpression("StoivaPtr"));
    EXPECT_DEATH(Stoiva_exagogi(none, &e, &flag, TSstoiva_setValue1),
                 showsExpression("StoivaPtr!=NULL"));
    EXPECT_DEATH(Stoiva_othisi(none, e, &flag, TSstoiva_setValue1),
                 showsExpression("StoivaPtr!=NULL"));
    // The argument is a valid address here; the null handle stored at that address is what must
    // fail.
    EXPECT_DEATH(Stoiva_Destructor(&none), showsExpression("*StoivaPtrPtr"));
}

// heapExhausted is set inside the statement, so the change stays in the child process and does not
// reach later tests. The fixture's stack was already made in SetUp, before the flag is raised.
TEST_F(StackDeathTest, ConstructorFailsWhenTheHeapHasNothing) {
    EXPECT_DEATH(
        {
            heapExhausted = true;
            Stoiva_Constructor();
        },
        showsExpression("ThisStoiva"));
}

}  // namespace
