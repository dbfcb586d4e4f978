/*
 * Turns speaker calls into 16-bit samples: a timeline works out how many are due, and its synth
 * makes each from a square wave with smoothed edges, scaled by a gain that ramps towards 0 or 1.
 * Frequency, phase and gain carry over between render calls, so a wave runs on unbroken from one
 * buffer to the next. A wait renders only after a tone has begun.
 */
#include "platform/synth.h"

#include <algorithm>
#include <cmath>

// f must lie between 1 and pit_hz: 1000 gives divisor 1193, so about 1000.15 Hz.
double chip_tone(unsigned f)
{
  return static_cast<double>(pit_hz) / static_cast<double>(pit_hz / f);
}

synth::synth(unsigned rate) : rate_(rate), step_(1000.0 / (ramp_ms * rate)) {}

void synth::tone(double hz)
{
  if (hz <= 0) {
    // freq_ stays set, so the fade still has a wave to scale.
    target_ = 0;
    return;
  }
  if (silent())
    phase_ = 0;
  freq_ = hz;
  target_ = 1;
}

namespace {

// The correction that turns a jump of the naive square into a band-limited
// step (PolyBLEP): t is the phase since the edge, dt the phase per sample.
double blep(double t, double dt)
{
  // At a rising edge the correction is +1 just before and -1 just after, so both sides meet at 0.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

} // namespace

void synth::render(std::int16_t* out, std::size_t n)
{
  for (std::size_t i = 0; i < n; ++i) {
    // Clamping lands the gain exactly on its target, which the test for 0 below relies on.
    if (gain_ < target_)
      gain_ = std::min(target_, gain_ + step_);
    else if (gain_ > target_)
      gain_ = std::max(target_, gain_ - step_);
    double v = 0;
    if (freq_ > 0) {
      const double dt = freq_ / rate_;
      v = phase_ < 0.5 ? 1.0 : -1.0;
      v += blep(phase_, dt);
      v -= blep(std::fmod(phase_ + 0.5, 1.0), dt);
      phase_ += dt;
      if (phase_ >= 1.0)
        phase_ -= 1.0;
      if (gain_ == 0 && target_ == 0) {
        freq_ = 0;
        phase_ = 0;
      }
    }
    out[i] = static_cast<std::int16_t>(std::lround(v * gain_ * level * 32767.0));
  }
}

void timeline::emit(std::size_t n)
{
  std::int16_t buf[1024];
  while (n > 0) {
    const std::size_t k = std::min(n, sizeof buf / sizeof buf[0]);
    synth_.render(buf, k);
    out_(buf, k);
    samples_ += static_cast<long long>(k);
    n -= k;
  }
}

void timeline::tone(unsigned f)
{
  if (f > 0) {
    synth_.tone(chip_tone(f));
    playing_ = true;
    return;
  }
  if (!playing_)
    return;
  synth_.tone(0);
  while (!synth_.silent())
    emit(16);
  playing_ = false;
  ms_ = 0;
  samples_ = 0;
}

bool timeline::wait(unsigned ms)
{
  if (!playing_)
    return false;
  ms_ += ms;
  // Worked from the total, so fractions are not lost: at 44100 Hz, ten 1 ms waits give 441
  // samples, not 440.
  const long long due = ms_ * rate_ / 1000;
  if (due > samples_)
    emit(static_cast<std::size_t>(due - samples_));
  return true;
}
