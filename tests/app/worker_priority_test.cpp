// worker_priority_test.cpp - the render workers yield the processor to the
// process that decodes and encodes.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "app/field_renderer.h"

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

} // namespace
