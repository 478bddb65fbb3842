// The two steps of a project sync: installing the packages, and having the build tool write its
// dependency cache. Both block until the program has ended.

import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { codeOf, messageOf } from '../../shared/values.mjs';
import { log } from '../log.mjs';
import { IS_WINDOWS } from '../paths.mjs';

/** @typedef {Pick<import('../options.mjs').Settings, 'projectRoot' | 'sdkPath'>} Locations */

/** A placeholder under a reserved domain: a sync needs PAKKO_REGISTRY to be set. */
const DEFAULT_REGISTRY = 'https://registry.pakko.example/';
const SYNC_TIMEOUT_MS = 10 * 60_000;
const SYNC_ARGS = [
  '--sync',
  '-p',
  'product=default',
  '--analyze=normal',
  '--parallel',
  '--incremental',
  '--no-daemon',
];

/**
 * Throws when the program cannot be run. The exit code is -1 for one that was killed.
 * @param {string} program
 * @param {string[]} args
 * @param {import('node:child_process').SpawnSyncOptions} options
 */
function run(program, args, options) {
  const { status, stdout, stderr, error } = spawnSync(program, args, {
    ...options,
    encoding: 'utf8',
    maxBuffer: Number.POSITIVE_INFINITY,
    killSignal: 'SIGKILL',
    windowsHide: true,
  });
  const timedOut = codeOf(error) === 'ETIMEDOUT';
  if (error && !timedOut) throw error;
  return { exitCode: status ?? -1, output: [stdout, stderr].filter(Boolean).join('\n'), timedOut };
}

/**
 * Where the package manager is in an IDE install, and where in a command-line one.
 * @param {string} sdkPath
 */
function pakkoCandidates(sdkPath) {
  const tools = sdkPath.replace(/sdk\/?$/i, 'tools');
  const base = /sdk$/i.test(sdkPath) ? dirname(sdkPath) : sdkPath;
  return [tools, base].map((dir) => join(dir, 'pakko', 'bin', IS_WINDOWS ? 'pakko.bat' : 'pakko'));
}

/**
 * Only a shell runs a batch file, so each word is quoted, and one that would break out is refused.
 * @param {string} word
 */
function batchWord(word) {
  if (/["\r\n]/.test(word)) throw new Error(`Not usable on a command line: ${word}`);
  return `"${word}"`;
}

/**
 * @param {Locations} locations
 * @returns {boolean} Whether it succeeded.
 */
export function installPackages({ projectRoot: cwd, sdkPath }) {
  const [preferred, fallback] = pakkoCandidates(sdkPath);
  const pakko = existsSync(preferred) ? preferred : fallback;
  if (!existsSync(pakko)) {
    log.error('pakko 不存在: %s', pakko);
    return false;
  }
  const registry = process.env.PAKKO_REGISTRY || DEFAULT_REGISTRY;
  const args = ['install', '--all', '--registry', registry, '--strict_ssl', 'true'];
  try {
    const { exitCode, output } = IS_WINDOWS
      ? run([pakko, ...args].map(batchWord).join(' '), [], { cwd, shell: true })
      : run(pakko, args, { cwd });
    for (const line of output.split(/\r?\n/)) if (line.trim()) log.info('[pakko] %s', line);
    if (exitCode === 0) {
      log.info('pakko 安装成功');
      return true;
    }
    log.error('pakko 安装失败，退出码: %s', exitCode);
    log.error('pakko 输出: %s', output);
  } catch (error) {
    log.error('pakko 安装异常', error);
  }
  return false;
}

/**
 * @param {Locations} locations
 * @returns {boolean} Whether it succeeded.
 */
export function syncBuildTool({ projectRoot: cwd, sdkPath }, timeout = SYNC_TIMEOUT_MS) {
  const node = process.execPath || 'node';
  const script = join(dirname(sdkPath), 'tools', 'forgel', 'bin', 'forgelw.js');
  for (const [name, path] of Object.entries({ Node: node, Forgel: script, SDK: sdkPath })) {
    if (existsSync(path)) continue;
    log.error(`Config validation failed: ${name} path not found or invalid: ${path}`);
    return false;
  }
  try {
    const env = { ...process.env, BRISCA_SDK_HOME: sdkPath };
    const { exitCode, timedOut } = run(node, [script, ...SYNC_ARGS], { cwd, env, timeout });
    if (timedOut) {
      log.error(
        `Build process timeout after ${timeout / 60_000} minutes. ` +
          'The build may be hanging or taking too long.',
      );
    }
    return exitCode === 0;
  } catch (error) {
    log.error('syncProject failed: %j', error);
    log.error(`Build execution exception: ${messageOf(error)}`);
    return false;
  }
}
