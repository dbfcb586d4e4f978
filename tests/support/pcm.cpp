/*
 * Turns the bytes of a WAV file into samples and samples into one frequency, and builds the ALSA
 * configuration that makes the sound library write such a file.
 */
#include "support/pcm.h"

#include <algorithm>
#include <cstring>

double frequency(const std::vector<std::int16_t>& s, double rate, std::size_t from, std::size_t to)
{
  double first = -1, last = -1;
  // Starts at -1 so that the first crossing only opens the count: three crossings bound two
  // cycles.
  int cycles = -1;
  for (std::size_t i = from + 1; i < to && i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      // The straight line between the two samples gives the fraction: from -100 to 300 the
      // crossing lies 0.25 of a sample after i - 1.
      const double at = static_cast<double>(i - 1) + s[i - 1] / double(s[i - 1] - s[i]);
      if (first < 0)
        first = at;
      last = at;
      ++cycles;
    }
  return cycles > 0 ? cycles * rate / (last - first) : 0;
}

wav read_wav(const std::string& bytes)
{
  wav w;
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return w;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    std::size_t len = u32(at + 4);
    if (id == "fmt ") {
      w.channels = static_cast<unsigned char>(bytes[at + 10]);
      w.rate = u32(at + 12);
      w.bits = static_cast<unsigned char>(bytes[at + 22]);
    } else if (id == "data") {
      // A length larger than the bytes that follow is cut to what is there.
      len = std::min(len, bytes.size() - at - 8);
      const std::size_t step = std::max(1u, w.channels);
      for (std::size_t i = 0; i + 2 <= len; i += 2 * step) {
        std::int16_t v;
        std::memcpy(&v, bytes.data() + at + 8 + i, 2);
        w.samples.push_back(v);
      }
      break;
    }
    at += 8 + len;
  }
  return w;
}

std::string file_plugin_conf(const std::string& path)
{
  return "pcm.!default {\n  type file\n  slave.pcm \"nothing\"\n  file \"" + path +
         "\"\n  format \"wav\"\n}\npcm.nothing { type null }\n";
}
