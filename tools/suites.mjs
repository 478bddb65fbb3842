// Running the test suites against one build.

import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { root, run, say } from './shell.mjs';

export const unitTests = ['runtime_tests', 'server_tests'];

/** A test file that takes this long hangs. */
const hangLimitMs = 600_000;

/** @param {string} preset */
export function runUnitTests(preset, programs = unitTests) {
  say(`Unit tests (${preset})`);
  for (const name of programs) run([join('build', preset, 'tests/unit', name), '--gtest_brief=1']);
}

/**
 * @param {string[]} folders Below tests/.
 * @param {NodeJS.ProcessEnv} [env]
 */
export function runNodeTests(folders, env) {
  say(`Node tests (${folders.join(', ')})`);
  const files = folders.flatMap((folder) =>
    readdirSync(join(root, 'tests', folder))
      .filter((name) => name.endsWith('.test.mjs'))
      .map((name) => join('tests', folder, name)),
  );
  const options = ['--test', '--test-reporter=spec', `--test-timeout=${hangLimitMs}`];
  run([process.execPath, ...options, ...files], env);
}
