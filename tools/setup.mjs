// Installs what a job needs and the machine lacks, and builds with CMake.

import { existsSync } from 'node:fs';
import { delimiter, join } from 'node:path';
import { ask, root, run, say } from './shell.mjs';

const onMac = process.platform === 'darwin';

/** The system packages of each job, by their names in Debian 12 and in Homebrew. */
const packages = {
  build: {
    debian: [
      'clang-19',
      'cmake',
      'libboost1.81-dev',
      'libexpected-dev',
      'libfmt-dev',
      'libutf8proc-dev',
      'ninja-build',
      'nlohmann-json3-dev',
    ],
    brew: ['boost', 'cmake', 'fmt', 'llvm@19', 'ninja', 'nlohmann-json', 'tl-expected', 'utf8proc'],
  },
  standin: { debian: ['clangd', 'g++', 'procps'], brew: [] },
  test: { debian: ['libgtest-dev'], brew: ['googletest'] },
  lint: { debian: ['clang-format-19', 'clang-tidy-19', 'git'], brew: [] },
  strain: {
    debian: ['libc++-19-dev', 'libc++abi-19-dev', 'libclang-rt-19-dev', 'llvm-19'],
    brew: [],
  },
};

/**
 * The command of an LLVM 19 program.
 * @param {string} name
 */
export const llvm = (name) => (onMac ? name : `${name}-19`);

/** @param {string[]} names */
function installWithApt(names) {
  const installed = (/** @type {string} */ name) =>
    // biome-ignore lint/suspicious/noTemplateCurlyInString: this is dpkg's own notation
    ask(['dpkg-query', '--show', '--showformat=${db:Status-Status}', name]) === 'installed';
  const missing = names.filter((name) => !installed(name));
  if (missing.length === 0) return;

  say(`Installing system packages: ${missing.join(' ')}`);
  const asRoot = process.getuid?.() === 0 ? [] : ['sudo'];
  const apt = [...asRoot, 'env', 'DEBIAN_FRONTEND=noninteractive', 'apt-get', '-q'];
  run([...apt, 'update']);
  run([...apt, 'install', '--yes', '--no-install-recommends', ...missing]);
}

/** @param {string[]} names */
function installWithBrew(names) {
  const missing = names.filter((name) => !ask(['brew', 'list', '--versions', name]));
  if (missing.length > 0) {
    say(`Installing with Homebrew: ${missing.join(' ')}`);
    run(['brew', 'install', ...missing]);
  }
  const llvmPrograms = join(ask(['brew', '--prefix', 'llvm@19']) ?? '', 'bin');
  process.env.PATH = [llvmPrograms, process.env.PATH].join(delimiter);
}

/** @param {(keyof typeof packages)[]} jobs What is wanted besides a build. */
export function setUp(...jobs) {
  const wanted = [packages.build, ...jobs.map((job) => packages[job])];
  if (onMac) installWithBrew(wanted.flatMap(({ brew }) => brew));
  else if (ask(['apt-get', '--version'])) installWithApt(wanted.flatMap(({ debian }) => debian));
  else say(`Install the likes of these yourself: ${wanted.flatMap(({ debian }) => debian)}`);

  if (ask(['npm', 'ls', '--include=dev']) === undefined) {
    say('Installing npm packages');
    run(['npm', 'ci', '--include=dev', '--ignore-scripts']);
  }
}

/**
 * @param {string} preset One of CMakePresets.json; it is built in build/<preset>.
 * @param {{tests?: boolean}} options Whether the unit tests are wanted.
 */
export function configure(preset, { tests = false } = {}) {
  const directory = join(root, 'build', preset);
  const configured = existsSync(join(directory, 'build.ninja'));
  if (configured && (!tests || existsSync(join(directory, 'tests')))) return;
  run(['cmake', '--preset', preset, '--log-level=WARNING', `-DSIDLOW_TESTS=${tests}`], {
    CXX: process.env.CXX ?? llvm('clang++'),
  });
}

/**
 * @param {string} preset
 * @param {string[]} targets
 */
export function build(preset = 'release', targets = ['addon']) {
  say(`Building ${targets.join(', ')} (${preset}); the first time takes a few minutes`);
  configure(preset, { tests: targets.some((target) => target !== 'addon') });
  run(['cmake', '--build', join('build', preset), '--target', ...targets]);
}
