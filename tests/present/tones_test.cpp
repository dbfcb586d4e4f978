// beep and whistle against a speaker that records what it is asked.

#include "present/present.h"
#include "sound/sound.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Sound, nosound and delay, defined below, only append to one shared list, in the order beep and
// whistle call them, so no real time is waited; each test clears the list first, then checks the
// sequence.
struct call {
  char op;  // 's' sound, 'n' nosound, 'd' delay
  unsigned arg;
  bool operator==(const call&) const = default;
};
std::vector<call> calls;

}  // namespace

void sound(unsigned f) { calls.push_back({'s', f}); }
void nosound() { calls.push_back({'n', 0}); }
void delay(unsigned ms) { calls.push_back({'d', ms}); }

TEST(Tones, BeepIs440HzForHalfASecond)
{
  calls.clear();
  beep();
  EXPECT_EQ(calls, (std::vector<call>{{'s', 440}, {'d', 500}, {'n', 0}}));
}

TEST(Tones, WhistleRisesThenFallsInOneMillisecondSteps)
{
  calls.clear();
  whistle();
  // 231 steps of a sound and a delay, then one nosound, make 463 calls; the fixed indexes below
  // rely on it.
  ASSERT_EQ(calls.size(), 2 * (116 + 115) + 1);
  std::vector<unsigned> steps;
  for (std::size_t i = 0; i + 1 < calls.size(); i += 2) {
    ASSERT_EQ(calls[i].op, 's') << "call " << i;
    ASSERT_EQ(calls[i + 1], (call{'d', 1})) << "call " << i + 1;
    steps.push_back(calls[i].arg);
  }
  EXPECT_EQ(calls.back(), (call{'n', 0}));

  // 116 rising steps 1, 27, ... 2991; 115 falling steps 3000, 2974, ... 36.
  EXPECT_EQ(steps.front(), 1u);
  EXPECT_EQ(steps[115], 2991u);
  EXPECT_EQ(steps[116], 3000u);
  EXPECT_EQ(steps.back(), 36u);
  for (std::size_t i = 1; i < 116; ++i)
    EXPECT_EQ(steps[i], steps[i - 1] + 26) << "rising step " << i;
  // Starts at 117 because step 116 jumps up, from 2991 to 3000; adding 26 on the left avoids
  // unsigned wraparound.
  for (std::size_t i = 117; i < steps.size(); ++i)
    EXPECT_EQ(steps[i] + 26, steps[i - 1]) << "falling step " << i;
}
