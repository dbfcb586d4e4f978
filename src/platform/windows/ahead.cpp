// Reading ahead on Windows is the system's: the join opens each piece with
// FILE_FLAG_SEQUENTIAL_SCAN, and the cache manager reads ahead of it.
// There are no helper threads here (see the README's Performance section).

#include "platform/shared.h"

void read_ahead_start(const std::vector<std::string>&, const std::vector<long long>&) {}

void read_ahead_at(int, long long) {}

void read_ahead_go() {}

void read_ahead_end() {}
