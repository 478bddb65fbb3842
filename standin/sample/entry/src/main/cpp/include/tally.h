/*
 * Declares the sum that tally.cpp defines, for its callers to include.
 */
#pragma once

int add(int count, int step);
