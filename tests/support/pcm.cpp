#include "support/pcm.h"

double frequency(const std::vector<std::int16_t>& s, double rate, std::size_t from,
                 std::size_t to)
{
  double first = -1, last = -1;
  int cycles = -1;
  for (std::size_t i = from + 1; i < to && i < s.size(); ++i)
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double at = static_cast<double>(i - 1) + s[i - 1] / double(s[i - 1] - s[i]);
      if (first < 0)
        first = at;
      last = at;
      ++cycles;
    }
  return cycles > 0 ? cycles * rate / (last - first) : 0;
}
