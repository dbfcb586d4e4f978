/*
 * Turns the timer's edges into 16-bit samples. A timeline keeps the running sample count and has
 * its synth render blocks that go to out_; the synth smooths the square wave, fades it and passes
 * it through the cone's filters. Waits yield samples only once a tone is loaded, and tone(0) fades
 * it out and restarts the count.
 */
#include "sound/synth.h"

#include <algorithm>
#include <cmath>

cone::cone(unsigned rate)
{
  const double pi = 3.14159265358979323846;
  const double rc = 1.0 / (2 * pi * low_hz), dt = 1.0 / rate;
  hp_a_ = rc / (rc + dt);
  // Butterworth (Q = 1/sqrt 2), from the bilinear transform.
  const double w = 2 * pi * high_hz / rate, alpha = std::sin(w) / std::sqrt(2.0);
  const double c = std::cos(w), a0 = 1 + alpha;
  b0_ = (1 - c) / 2 / a0;
  b1_ = (1 - c) / a0;
  b2_ = b0_;
  a1_ = -2 * c / a0;
  a2_ = (1 - alpha) / a0;
}

double cone::pass(double x)
{
  hp_ = hp_a_ * (hp_ + x - hp_x_);
  hp_x_ = x;
  // Transposed direct form II.
  const double y = b0_ * hp_ + lp1_;
  lp1_ = b1_ * hp_ - a1_ * y + lp2_;
  lp2_ = b2_ * hp_ - a2_ * y;
  y_ = y;
  return y;
}

synth::synth(unsigned rate) : rate_(rate), step_(1000.0 / (ramp_ms * rate)), cone_(rate) {}

void synth::load(unsigned divisor)
{
  target_ = 1;
  // From a stop the timer counts its edges from 0, so k_ must restart with it; a retune keeps
  // both, and the wave runs on unbroken.
  if (!timer_.running()) {
    carry_ = 0;
    k_ = 0;
  }
  timer_.load(divisor);
}

// The timer runs on until render has brought the gain down to 0.
void synth::off() { target_ = 0; }

void synth::render(std::int16_t* out, std::size_t n)
{
  const double samples_per_count = rate_ / pit_hz;
  for (std::size_t i = 0; i < n; ++i) {
    // The timer's output: +1, -1, or 0 when it is stopped.
    double wave = timer_.running() ? (timer_.high() ? 1.0 : -1.0) : 0.0;
    double v = wave + carry_;
    carry_ = 0;
    // Each edge in (k, k+1] is a step band-limited where it falls
    // (PolyBLEP): half the jump is spread over the samples either side.
    while (timer_.running()) {
      const double at = static_cast<double>(timer_.next_edge()) * samples_per_count;
      if (at > static_cast<double>(k_ + 1))
        break;
      // A falling edge at 10.25 with k_ at 10: before is 0.25, so this sample becomes 1 - 0.5625 =
      // 0.4375 and the next -1 + 0.0625 = -0.9375.
      const double before = at - static_cast<double>(k_);
      const double half_jump = -wave;
      v += (1 - before) * (1 - before) * half_jump;
      carry_ -= before * before * half_jump;
      timer_.flip();
      wave = -wave;
    }
    ++k_;
    out[i] = static_cast<std::int16_t>(std::lround(cone_.pass(v * gain_) * level * 32767.0));
    if (gain_ < target_)
      gain_ = std::min(target_, gain_ + step_);
    else if (gain_ > target_)
      gain_ = std::max(target_, gain_ - step_);
    // Faded out: the timer stops, and only the cone still moves.
    if (timer_.running() && gain_ == 0 && target_ == 0) {
      timer_.stop();
      carry_ = 0;
    }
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
    synth_.load(divisor_for(f));
    playing_ = true;
    return;
  }
  if (!playing_)
    return;
  synth_.off();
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
  // Worked out from the total, so fractions are not lost: at 44100 Hz, ten waits of 1 ms give 441
  // samples, not 440.
  const long long due = ms_ * rate_ / 1000;
  if (due > samples_)
    emit(static_cast<std::size_t>(due - samples_));
  return true;
}
