#pragma once
// A table's rows as tests of their own, each named for what it shows, so
// that each runs beside the others and one that fails hides none.

#include <cctype>
#include <gtest/gtest.h>
#include <string>

// A row's words as a test's name: its letters and digits, one _ between
// words, as a test's name may hold nothing else.
inline std::string test_name(const std::string& what)
{
  std::string name;
  bool gap = false;
  for (const char ch : what) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\'')
      continue;  // the kernel's copy: kernels_copy
    if (std::isalnum(c)) {
      if (gap && !name.empty())
        name += '_';
      name += static_cast<char>(c);
      gap = false;
    } else {
      gap = true;
    }
  }
  return name;
}

// The name INSTANTIATE_TEST_SUITE_P gives a row: its what.
struct by_what {
  template <class Row>
  std::string operator()(const testing::TestParamInfo<Row>& named) const
  {
    return test_name(named.param.what);
  }
};
