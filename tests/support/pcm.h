#pragma once
// Measuring what a tone sounded like, from its samples.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Frequency over samples [from, to) at rate samples a second, from the
// first and last rising zero crossing, each placed between its samples;
// 0 when there are not two.
double frequency(const std::vector<std::int16_t>& s, double rate, std::size_t from, std::size_t to);

// What ALSA's file plugin wrote: the format, and the first channel's samples.
struct wav {
  unsigned rate = 0, channels = 0, bits = 0;
  std::vector<std::int16_t> samples;
};
wav read_wav(const std::string& bytes);

// An ALSA configuration whose default device is the file plugin, which
// writes what is played to path as a WAV file, and plays it nowhere.
std::string file_plugin_conf(const std::string& path);
