#pragma once
// The PC speaker as a sound card plays it: channel 2 of the 1193181 Hz
// timer, counted as the chip counts it, and the paper cone it drives.
// Every edge falls at its exact timer count and is band-limited where it
// falls on the sample timeline, so nothing drifts and nothing aliases.

#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr unsigned pit_hz = 1193181;

// The tone the timer chip really makes when asked for f Hz: it can only
// divide its clock by a whole number.
double chip_tone(unsigned f);
// The divisor sound(f) loads into the chip.
inline unsigned divisor_for(unsigned f) { return pit_hz / f; }

class synth {
public:
  static constexpr double level = 0.25;   // of full scale: moderate
  static constexpr double ramp_ms = 1.5;  // fade in and out: no click
  // The cone: it passes neither the lowest nor the highest frequencies.
  // A first-order high-pass at 120 Hz lets a held level (the sweep's
  // first 18 ms) die away as the cone does, without the ringing of a
  // second-order one, which would cross zero by itself. A second-order
  // (Butterworth) low-pass at 4 kHz puts the warning tone's energy above
  // 8 kHz 38 dB below its whole (a first-order one: under 27 dB); 4 kHz,
  // the low end of what real speakers and their emulations show, because
  // it still sounds bright and takes the hiss off the sweep's top notes.
  static constexpr double cone_low_hz = 120;
  static constexpr double cone_high_hz = 4000;

  explicit synth(unsigned rate);
  // Load a divisor, as sound() does: from silence, a half-cycle of it
  // begins at once; while the timer runs, it is taken at the end of the
  // half-cycle under way. 0 fades out at once.
  void load(unsigned divisor);
  void render(std::int16_t* out, std::size_t n);
  // Off, faded out, and the cone at rest.
  bool silent() const
  {
    return !running_ && abs_of(y_) < rest && abs_of(hp_) < rest && abs_of(lp1_) < rest;
  }
  // Where the timer's edges fell, in timer counts from the tone's start.
  std::int64_t last_edge() const { return edge_prev_; }
  std::int64_t edges() const { return edge_count_; }

private:
  static constexpr double rest = 0.25 / (level * 32767.0);  // a quarter of the last bit
  static double abs_of(double v) { return v < 0 ? -v : v; }
  void start_half_cycle();
  double cone(double x);

  double rate_;
  double step_;  // gain change per sample while fading
  bool running_ = false;
  unsigned divisor_ = 0, pending_ = 0;
  double out_ = 0;         // the timer's output: +1, -1, or 0 when off
  double carry_ = 0;       // band-limiting owed to the next sample
  std::int64_t k_ = 0;     // samples since the tone's start
  std::int64_t edge_ = 0;  // count of the next edge since the tone's start
  std::int64_t edge_prev_ = 0, edge_count_ = 0;
  double gain_ = 0, target_ = 0;
  // The cone's state: high-pass, then a biquad low-pass.
  double hp_a_, hp_ = 0, hp_x_ = 0;
  double b0_, b1_, b2_, a1_, a2_, lp1_ = 0, lp2_ = 0, y_ = 0;
};

// Speaker calls turned into samples for a sink. While a tone sounds,
// every call lands on its sample: time is counted in samples from the
// tone's start, so many short waits add up to exactly their sum.
class timeline {
public:
  using sink = std::function<void(const std::int16_t*, std::size_t)>;
  timeline(unsigned rate, sink out) : rate_(rate), synth_(rate), out_(std::move(out)) {}
  // The speaker asked for f Hz, or off (0): from the next sample on.
  // Going off fades out and renders what is left of the tone.
  void tone(unsigned f);
  // ms more of the tone; false, and nothing rendered, when none sounds.
  bool wait(unsigned ms);
  bool playing() const { return playing_; }

private:
  void emit(std::size_t n);
  unsigned rate_;
  synth synth_;
  sink out_;
  bool playing_ = false;
  long long ms_ = 0, samples_ = 0;
};
