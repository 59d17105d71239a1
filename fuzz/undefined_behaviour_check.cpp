// Built with the fuzz targets' own flags, this fuzz target overflows a
// signed integer on its first input. fuzz/run expects it to stop with a
// report: if undefined behaviour were only printed, the fuzzers would
// never count it as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    volatile int large = 2147483600;
    const int added = large + static_cast<int>(size > 0 ? data[0] : 0) + 100; // always overflows
    std::printf("%d\n", added);
    return 0;
}
