// npm run test:strain: the tests of the C++ code under the sanitizers, and a build against libc++,
// the standard library of macOS. Linux only.

import { build, llvm, setUp } from './setup.mjs';
import { ask } from './shell.mjs';
import { runNodeTests, runUnitTests, unitTests } from './suites.mjs';

setUp('standin', 'test', 'strain');

build('libcxx');

build('tsan', ['runtime_tests']);
runUnitTests('tsan', ['runtime_tests']);

build('asan', ['addon', ...unitTests]);
runUnitTests('asan');
const machine = ask(['uname', '-m']);
runNodeTests(['addon'], {
  SIDLOW_TEST_PRESET: 'asan',
  SIDLOW_TEST_PRELOAD: ask([llvm('clang++'), `-print-file-name=libclang_rt.asan-${machine}.so`]),
  // Node does not free everything at its exit. The unit tests do look for leaks.
  ASAN_OPTIONS: 'detect_leaks=0',
  UBSAN_OPTIONS: 'print_stacktrace=1',
});
