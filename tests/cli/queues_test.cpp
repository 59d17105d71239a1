// queues_test.cpp - the hand-over between the threads of vyn join: items
// come out in order, a put too far ahead waits for exactly the room it
// needs, and abandoning wakes every waiter.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/queues.h"

namespace {

using vyn::cli::ReorderBuffer;
using namespace std::chrono_literals;

std::optional<std::string> takeNow(ReorderBuffer<std::string>& buffer, bool& timedOut) {
    return buffer.take(20ms, timedOut);
}

TEST(ReorderBuffer, HandsItemsOutInOrderWhateverOrderTheyArePutIn) {
    const std::vector<std::vector<int>> orders = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}};
    for (const auto& order : orders) {
        ReorderBuffer<std::string> buffer(4);
        bool timedOut = false;
        for (int index : order) ASSERT_TRUE(buffer.put(index, std::to_string(index)));
        for (int expected = 0; expected < 4; ++expected) {
            const std::optional<std::string> item = takeNow(buffer, timedOut);
            ASSERT_TRUE(item.has_value()) << "item " << expected;
            EXPECT_EQ(*item, std::to_string(expected));
        }
        EXPECT_FALSE(takeNow(buffer, timedOut).has_value());
        EXPECT_TRUE(timedOut) << "nothing more was put";
    }
}

TEST(ReorderBuffer, ATakeTimesOutWhileTheNextItemIsMissing) {
    ReorderBuffer<std::string> buffer(4);
    ASSERT_TRUE(buffer.put(1, "1"));
    bool timedOut = false;
    EXPECT_FALSE(takeNow(buffer, timedOut).has_value());
    EXPECT_TRUE(timedOut);
    ASSERT_TRUE(buffer.put(0, "0"));
    EXPECT_EQ(takeNow(buffer, timedOut), "0");
    EXPECT_EQ(takeNow(buffer, timedOut), "1");
}

// True once `flag` is set, waiting up to a few seconds for it.
bool becomesTrue(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!flag && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return flag;
}

// Items 2 and 3 wait in a window of 2; each take lets exactly the next
// one in, the other keeps waiting.
TEST(ReorderBuffer, EachTakeLetsInOnlyThePutItMadeRoomFor) {
    ReorderBuffer<std::string> buffer(2);
    ASSERT_TRUE(buffer.put(0, "0"));
    ASSERT_TRUE(buffer.put(1, "1"));
    std::atomic<bool> in2{false}, in3{false};
    std::thread put3([&] { in3 = buffer.put(3, "3"); });
    std::thread put2([&] { in2 = buffer.put(2, "2"); });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(in2);
    EXPECT_FALSE(in3);
    bool timedOut = false;
    EXPECT_EQ(takeNow(buffer, timedOut), "0");
    EXPECT_TRUE(becomesTrue(in2)) << "the take made room for 2";
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(in3) << "3 is still more than the window ahead of 1";
    EXPECT_EQ(takeNow(buffer, timedOut), "1");
    EXPECT_TRUE(becomesTrue(in3)) << "the take made room for 3";
    EXPECT_EQ(takeNow(buffer, timedOut), "2");
    EXPECT_EQ(takeNow(buffer, timedOut), "3");
    buffer.abandon(); // lets a put that was never let in end
    put2.join();
    put3.join();
}

TEST(ReorderBuffer, AbandoningWakesEveryWaitingPutAndHandsOutNothing) {
    ReorderBuffer<std::string> buffer(1);
    ASSERT_TRUE(buffer.put(0, "0"));
    std::vector<std::thread> puts;
    std::atomic<int> refused{0};
    for (int index = 1; index <= 3; ++index)
        puts.emplace_back([&, index] { refused += buffer.put(index, std::to_string(index)) ? 0 : 1; });
    std::this_thread::sleep_for(50ms);
    buffer.abandon();
    for (std::thread& put : puts) put.join();
    EXPECT_EQ(refused, 3);
    bool timedOut = true;
    EXPECT_FALSE(takeNow(buffer, timedOut).has_value());
    EXPECT_FALSE(timedOut) << "abandoned, not timed out";
    EXPECT_FALSE(buffer.put(0, "again"));
}

} // namespace
