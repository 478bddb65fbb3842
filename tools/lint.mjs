// npm run lint: checks formatting, types and lint. With --fix (npm run format) it only formats.
// Paths, when given, limit clang-tidy to those files.

import { existsSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { join } from 'node:path';
import { build, llvm, setUp } from './setup.mjs';
import { ask, root, run, say } from './shell.mjs';

setUp('lint');
const listed = ask(['git', 'ls-files', '-co', '--exclude-standard', '*.?pp', ':!standin']) ?? '';
const sources = listed.split('\n').filter((path) => path && existsSync(join(root, path)));
if (sources.length === 0) throw new Error('No C++ sources found: lint needs a git checkout');

const args = process.argv.slice(2);
if (args.includes('--fix')) {
  run([llvm('clang-format'), '-i', ...sources]);
  run(['npx', 'biome', 'check', '--write', '.']);
} else {
  say('Checking formatting and JavaScript');
  run([llvm('clang-format'), '--dry-run', '--Werror', ...sources]);
  run(['npx', 'biome', 'check', '--error-on-warnings', '.']);
  run(['npx', 'tsc']);

  build();
  say('Running clang-tidy; this takes a few minutes');
  const product = sources.filter((path) => path.endsWith('.cpp') && !path.startsWith('tests/'));
  const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL ?? `${availableParallelism()}`;
  const chosen = args.length > 0 ? args : product;
  run([llvm('run-clang-tidy'), '-quiet', '-p', 'build/release', '-j', jobs, ...chosen]);
}
