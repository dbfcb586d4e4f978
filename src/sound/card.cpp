// The speaker on a sound card, for every card's driver: the timeline of
// the tone, when it is due to end, and the wait for it to be heard.

#include "sound/card.h"
#include "platform/platform.h"

namespace {
constexpr long long ns_per_ms = 1000000;
}

void card::play(const std::int16_t* s, std::size_t n)
{
  if (!gone_ && !dev_.write(s, n))
    gone_ = true;
}

void card::tone(unsigned f)
{
  const bool was = tl_.playing();
  if (f && !was && !gone_)
    tone_end_ = mono_ns();
  tl_.tone(f);
  // Back from a tone only when all of it has been heard, and not before
  // its time.
  if (!f && was && !gone_) {
    dev_.drain();
    sleep_until(tone_end_);
  }
}

void card::wait(unsigned ms)
{
  // While a tone sounds, the card takes the samples at its own pace:
  // that is the clock.
  if (gone_ || !tl_.wait(ms))
    sleep_ms(ms);
  else
    tone_end_ += ms * ns_per_ms;
}

card::~card()
{
  if (!gone_)
    tone(0);
  dev_.close();
}
