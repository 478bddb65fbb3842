// What every stand-in program does first: record its call, then obey the rules that a test has
// set for it. The launchers of an install name the state directory in STANDIN_STATE.

import { spawn } from 'node:child_process';
import { appendFileSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

/**
 * How a program misbehaves. The steps run in the order listed; a rule with neither `exit` nor
 * `signal` then lets the program do its usual work.
 * @typedef {object} Rule
 * @property {string} [match] Regular expression over the arguments, joined by spaces.
 * @property {number} [times] How many calls the rule applies to; all of them by default.
 * @property {string} [stdout]
 * @property {string} [stderr]
 * @property {BufferEncoding} [encoding] Of both texts: 'latin1' prints arbitrary bytes.
 * @property {number} [repeat] How often each text is printed.
 * @property {string} [daemonUntil] Leaves a child that holds the pipes until this gate opens.
 * @property {string} [stallUntil] Waits until this gate opens.
 * @property {NodeJS.Signals} [signal]
 * @property {number} [exit]
 */

/**
 * @typedef {object} Call
 * @property {string} program
 * @property {string[]} args
 * @property {string} cwd
 * @property {number} pid
 * @property {Record<string, string | undefined>} env The variables that the platform reads.
 */

export const stateDir = /** @type {string} */ (process.env.STANDIN_STATE);

/**
 * Records the call and applies the newest rule that matches it.
 * @param {string} program
 * @param {string[]} args
 */
export async function begin(program, args = process.argv.slice(2)) {
  const { BRISCA_SDK_HOME, JAVA_HOME, PATH } = process.env;
  /** @type {Call} */
  const call = {
    program,
    args,
    cwd: process.cwd(),
    pid: process.pid,
    env: { BRISCA_SDK_HOME, JAVA_HOME, PATH },
  };
  appendFileSync(join(stateDir, 'calls.jsonl'), `${JSON.stringify(call)}\n`);

  /** @type {(Rule & {program: string, id: number})[]} */
  const rules = JSON.parse(readFileSync(join(stateDir, 'rules.json'), 'utf8'));
  const rule = rules.find(
    (each) =>
      each.program === program &&
      new RegExp(each.match ?? '', 's').test(args.join(' ')) &&
      claim(each.id, each.times),
  );
  if (rule) await obey(rule);
  return args;
}

/** Ends a program that may run for ever once the state directory is gone. */
export function endWithPlatform() {
  setInterval(() => existsSync(stateDir) || process.exit(1), 100).unref();
}

/**
 * Takes one of a rule's uses. Creating a file is atomic, so programs may run side by side.
 * @param {number} id
 * @param {number | undefined} times
 */
function claim(id, times) {
  for (let use = 0; use < (times ?? 0); use++) {
    try {
      writeFileSync(join(stateDir, `rule-${id}-use-${use}`), '', { flag: 'wx' });
      return true;
    } catch {}
  }
  return times === undefined;
}

/** @param {Rule} rule */
async function obey(rule) {
  /** @param {NodeJS.WriteStream} stream */
  const print = (stream, text = '') =>
    new Promise((done) =>
      stream.write(Buffer.from(text.repeat(rule.repeat ?? 1), rule.encoding), done),
    );
  await Promise.all([print(process.stdout, rule.stdout), print(process.stderr, rule.stderr)]);

  if (rule.daemonUntil) {
    const loop = 'while [ -d "$0" ] && [ ! -e "$0/gate-$1" ]; do sleep 0.05; done';
    spawn('/bin/sh', ['-c', loop, stateDir, rule.daemonUntil], { stdio: 'inherit' }).unref();
  }
  while (rule.stallUntil && !existsSync(join(stateDir, `gate-${rule.stallUntil}`))) {
    if (!existsSync(stateDir)) process.exit(1);
    await sleep(10);
  }
  if (rule.signal) process.kill(process.pid, rule.signal);
  if (rule.exit !== undefined) process.exit(rule.exit);
}
