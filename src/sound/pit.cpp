#include "sound/pit.h"

#include <algorithm>

unsigned pit_count(unsigned divisor) { return std::clamp(divisor, 1u, pit_longest); }

double chip_tone(unsigned f)
{
  return static_cast<double>(pit_hz) / static_cast<double>(pit_count(divisor_for(f)));
}

void pit::count_half_cycle()
{
  // Square-wave mode counts an odd divisor as (n+1)/2 high, (n-1)/2 low.
  edge_ += high_ ? (divisor_ + 1) / 2 : divisor_ / 2;
}

void pit::load(unsigned divisor)
{
  // The half-cycle under way has its end counted already: a divisor
  // loaded now counts from there.
  divisor_ = pit_count(divisor);
  if (running_)
    return;
  running_ = true;
  high_ = true;
  edge_ = 0;
  count_half_cycle();
}

void pit::flip()
{
  high_ = !high_;
  count_half_cycle();
}
