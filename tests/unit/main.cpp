/*
 * Runs the unit tests once the environment and the task runtime are up, since tests block on
 * tasks.
 */
#include <gtest/gtest.h>

#include "environment.hpp"
#include "task.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  sidlow::env::refresh();
  sidlow::start_runtime();
  return RUN_ALL_TESTS();
}
