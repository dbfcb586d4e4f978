#pragma once
// Measuring what a tone sounded like, from its samples.

#include <cstddef>
#include <cstdint>
#include <vector>

// Frequency over samples [from, to) at rate samples a second, from the
// first and last rising zero crossing, each placed between its samples;
// 0 when there are not two.
double frequency(const std::vector<std::int16_t>& s, double rate, std::size_t from,
                 std::size_t to);
