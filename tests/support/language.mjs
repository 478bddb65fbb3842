// A platform for the language check, on which a test can see the proxies that the addon starts,
// or put a scripted one in their place.

import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { shellWord, writeFile } from '../../standin/platform.mjs';
import { createPlatform } from './fixture.mjs';
import { Host } from './host.mjs';
import { hasEnded } from './processes.mjs';
import { sourcePath } from './proxy.mjs';

export const BUSY = { text: 'LSP 正在初始化中，请稍后再试', isError: true };
export const NOT_STARTED = { text: 'LSP未初始化，请尝试调用build_project工具', isError: true };

export class Workbench {
  /** With `scripted`, the proxy is scripted-proxy.mjs, which first prints that text. */
  constructor(t, { built = true, scripted } = {}) {
    this.t = t;
    this.platform = createPlatform(t, { built });
    this.project = this.platform.project;
    this.record = join(this.platform.dir, 'node-calls');

    const node = join(this.platform.contents, 'tools/node/bin/node');
    const script = fileURLToPath(new URL('scripted-proxy.mjs', import.meta.url));
    const command = [process.execPath, ...(scripted === undefined ? [] : [script, scripted])];
    writeFileSync(this.record, '');
    rmSync(node);
    writeFile(
      node,
      `#!/bin/sh\necho "$(printf '%s\\t' $$ "$PWD" "$@")" >> ${shellWord(this.record)}\n` +
        `exec ${command.map(shellWord).join(' ')} "$@"\n`,
      0o755,
    );
  }

  /** A host that has not called `init` yet. */
  newHost(env) {
    return new Host(this.t, this.platform, env);
  }

  async startHost(env) {
    const host = this.newHost(env);
    await host.init();
    return host;
  }

  /** Writes a source file of the entry module, and gives its path. */
  source(name, text = '') {
    const path = sourcePath(this.platform, name);
    writeFile(path, text);
    return path;
  }

  /** Every proxy that has been started, oldest first. */
  proxies() {
    return readFileSync(this.record, 'utf8')
      .split('\n')
      .slice(0, -1)
      .map((line) => line.split('\t').slice(0, -1))
      .map(([pid, cwd, ...args]) => ({ pid: Number(pid), cwd, args }))
      .filter(({ args }) => args.includes('--lsp-index'));
  }

  /** How many proxies, language servers and script files there are now. */
  present() {
    const running = (processes) => processes.filter(({ pid }) => !hasEnded(pid)).length;
    const tmp = join(this.platform.dir, 'tmp');
    return {
      proxies: running(this.proxies()),
      servers: running(this.platform.calls('ulo-server')),
      scripts: existsSync(tmp) ? readdirSync(tmp).length : 0,
    };
  }
}

export const check = (host, ...files) => host.call('check_vyx_files', { files });

export const clean = (file) => ({ text: `${file} => no diagnostics`, isError: false });
