// The clock that the join's progress goes by.

#include "platform/platform.h"

#include <windows.h>

long long now_ms() { return static_cast<long long>(GetTickCount64()); }
