// Byte counts as the reports and lists print them.
#ifndef MARIGOLD_CORE_UNITS_H_
#define MARIGOLD_CORE_UNITS_H_

#include <stdint.h>

// Rounds half up and keeps the result inside the printed int range.
inline int32_t RoundedUnits(double bytes, double unit) {
  double value = bytes / unit + 0.5;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= 0.0) return 0;
  return (int32_t)value;
}

// Whole kilobytes (1024) and megabytes (1048576), rounded half up.
inline int32_t ToKilobytes(double bytes) { return RoundedUnits(bytes, 1024.0); }
inline int32_t ToMegabytes(double bytes) { return RoundedUnits(bytes, 1048576.0); }

#endif  // MARIGOLD_CORE_UNITS_H_
