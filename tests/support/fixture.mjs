// Scratch directories, the stand-in platform and waiting, each tied to the life of one test.

import { mkdtempSync, realpathSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { socketAddress } from '../../scripts/lsp-proxy/sharing/socket.mjs';
import { Platform } from '../../standin/platform.mjs';

export const projectRoot = fileURLToPath(new URL('../..', import.meta.url));

export const buildDir = join(projectRoot, 'build', process.env.SIDLOW_TEST_PRESET ?? 'release');

/** JSON text that parses, but nests far deeper than any stack allows to walk it by recursion. */
export const DEEP_JSON = `${'['.repeat(100_000)}${']'.repeat(100_000)}`;

/** The path of a bundled program, such as 'lsp-proxy.cjs'. */
export const bundled = (name) => join(projectRoot, 'build/scripts', name);

const cleanups = new WeakMap();

/** Like `t.after`, but last in, first out: processes end before their directory is removed. */
export function defer(t, cleanup) {
  if (!cleanups.has(t)) {
    cleanups.set(t, []);
    t.after(async () => {
      const errors = [];
      for (const each of cleanups.get(t).reverse()) {
        await Promise.resolve()
          .then(each)
          .catch((error) => errors.push(error));
      }
      if (errors.length > 0) throw errors[0];
    });
  }
  cleanups.get(t).push(cleanup);
}

/** A new directory whose name has a space, a quote and Chinese in it, as users' paths do. */
export function scratchDir(t) {
  const dir = realpathSync(mkdtempSync(join(tmpdir(), "sidlow's 测试-")));
  defer(t, () => rmSync(dir, { recursive: true, force: true, maxRetries: 10 }));
  return dir;
}

/** The stand-in platform. Once its project is `built`, a language server can start on it. */
export function createPlatform(t, { built = false } = {}) {
  const platform = new Platform(scratchDir(t));
  if (built) platform.syncProject();
  // A proxy that is killed leaves its socket.
  defer(t, () => rmSync(socketAddress(platform.project), { force: true }));
  return platform;
}

/** Waits until `condition` yields something true, and returns that. The limit only ends a hang. */
export async function until(condition) {
  const deadline = Date.now() + 120_000;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`Never came true: ${condition}`);
    await sleep(10);
  }
}
