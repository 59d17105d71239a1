# vyn_operator_test(name source...): one test executable per operator, each
# linking that operator statically (frame, drivers, engine, its variant) with
# the stand-in host and the test harness.
function(vyn_operator_test name)
  foreach(n 1 2 3 4 5)
    set(target ${name}_vyn${n})
    add_executable(${target} ${ARGN} ${PROJECT_SOURCE_DIR}/tests/frame/operator_harness.cpp)
    vyn_link_operator(${target} ${n})
    target_link_libraries(${target} PRIVATE vyn_test_support GTest::gtest_main)
    gtest_discover_tests(${target} TEST_PREFIX vyn${n}. DISCOVERY_TIMEOUT 30)
  endforeach()
endfunction()
