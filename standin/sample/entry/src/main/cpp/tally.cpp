/*
 * Defines the sum of a count and a step; callers keep it within int, as signed overflow is
 * undefined.
 */
#include "tally.h"

int add(int count, int step) {
  return count + step;
}
