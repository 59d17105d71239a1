// worker_priority_test.cpp - the render workers yield the processor to the
// process that decodes and encodes, and leave as soon as they have no more
// work.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>

#include "app/field_renderer.h"
#include "ops/variant.h"

namespace {

TEST(WorkerProcesses, RunBelowThePriorityOfTheirParent) {
    const int own = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_LT(own, 19) << "already at the lowest priority: nothing to check";
    const vyn::app::WorkerProcesses workers(2, vyn::app::OperatorSetup{});
    ASSERT_EQ(workers.size(), 2);
    for (int i = 0; i < workers.size(); ++i) {
        const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(workers.pid(i)));
        EXPECT_GT(nice, own) << "worker " << i;
        EXPECT_EQ(nice, vyn::app::workerNiceness()) << "worker " << i;
    }
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), own) << "this process keeps its own";
}

// True once the process has ended; it is left for its parent to reap.
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

TEST(WorkerProcesses, AWorkerLeavesWhenItsRendererIsGoneWhileTheOthersStay) {
    vyn::app::OperatorSetup setup;
    setup.variant = &vyn::vyn4Variant();
    vyn::app::WorkerProcesses workers(2, setup);
    auto first = workers.renderer(0, 64, 36, 4);
    const auto second = workers.renderer(1, 64, 36, 4);
    first.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!hasEnded(workers.pid(0)) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(hasEnded(workers.pid(0))) << "the worker without a renderer waits to be reaped";
    EXPECT_FALSE(hasEnded(workers.pid(1))) << "a worker with work to come left";
}

} // namespace
