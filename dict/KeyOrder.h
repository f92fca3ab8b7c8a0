// The results of VPHStringDict::CompareKeys(a, b), by name.
#pragma once

#include <cstdint>

constexpr int32_t kKeysEqual = 1;       // a equals b
constexpr int32_t kKeySortsBefore = 2;  // a sorts before b
constexpr int32_t kKeySortsAfter = 3;   // a sorts after b
