// cpu.h - what the processor running this code offers beyond the baseline
// the tree is built for, asked once.
//
// Loops with a wider form (functions marked __attribute__((target("avx2"))))
// call it only where hasAvx2() says so; every other processor keeps the
// baseline form, which gives the same bytes.
#pragma once

namespace vyn {

inline bool hasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

} // namespace vyn
