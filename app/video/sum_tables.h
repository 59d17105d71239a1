// sum_tables.h - one output sample from three table lookups, looked up once.
//
// The conversions add, for each output component, three table values (one
// for each input plane's sample) and round the sum once. Where a table
// holds one value whatever the sample, the component depends on the other
// two planes only, and the rounded sums of every pair of their samples fit
// a table of 65536 entries: one lookup instead of three lookups, two sums
// and a rounding, with the very same results, because each entry is
// computed by the same sum in the same order.
#pragma once

#include <cstdint>
#include <vector>

namespace vyn::video {

template <class Sample>
struct PairTable {
    bool used = false;
    int first = 0, second = 1; // the planes the index is made of, first << 8 | second
    std::vector<Sample> values;

    Sample at(const uint8_t* samples) const { return values[(size_t{samples[first]} << 8) | samples[second]]; }
};

// Fills `table` when the sum of tables[0][s0] + tables[1][s1] + tables[2][s2]
// varies with two planes at most; `round` turns a sum into a sample.
// A table counts as constant when every value equals its first as a number
// (+0 and -0 alike): such a term changes no sum but by the sign of a zero,
// which rounds to the same sample.
template <class Sample, class Round>
void makePairTable(const double (&tables)[3][256], Round round, PairTable<Sample>& table) {
    bool varies[3];
    int varying = 0;
    for (int p = 0; p < 3; ++p) {
        varies[p] = false;
        for (int v = 1; v < 256 && !varies[p]; ++v) varies[p] = !(tables[p][v] == tables[p][0]);
        varying += varies[p];
    }
    table.used = varying <= 2;
    if (!table.used) return;
    // The varying planes first; a constant one fills the other place.
    int order[3], n = 0;
    for (int p = 0; p < 3; ++p)
        if (varies[p]) order[n++] = p;
    for (int p = 0; p < 3; ++p)
        if (!varies[p]) order[n++] = p;
    table.first = order[0];
    table.second = order[1];
    table.values.resize(65536);
    for (int u = 0; u < 256; ++u)
        for (int w = 0; w < 256; ++w) {
            int s[3] = {0, 0, 0};
            s[table.first] = u;
            s[table.second] = w;
            table.values[(size_t(u) << 8) | size_t(w)] = round(tables[0][s[0]] + tables[1][s[1]] + tables[2][s[2]]);
        }
}

} // namespace vyn::video
