// Runs the bundled language-server proxy as the addon does, and plays its client.

import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { encodeFrame, FrameReader } from '../../scripts/shared/lsp-frame.mjs';
import { bundled, createPlatform, defer, until } from './fixture.mjs';

export const frame = (message) => encodeFrame(JSON.stringify({ jsonrpc: '2.0', ...message }));

export const didOpen = (uri, text) => ({
  method: 'textDocument/didOpen',
  params: {
    textDocument: { uri, languageId: 'brisca.apptool.vyx', version: text.length, text },
    editorFiles: [uri],
    isFromEditor: true,
  },
});

export const didClose = (uri, isManual) => ({
  method: 'textDocument/didClose',
  params: { textDocument: { uri }, isManual },
});

/** One end of a framed conversation. */
export class Peer {
  /** Those that have arrived and have not been taken. */
  messages = [];

  constructor(input, output = input) {
    this.output = output.on('error', () => {});
    const reader = new FrameReader();
    input.on('data', (chunk) => {
      for (const { body } of reader.read(chunk)) this.messages.push(JSON.parse(body));
    });
  }

  send(...messages) {
    this.output.write(Buffer.concat(messages.map(frame)));
  }

  /** Waits for a message, by method or by predicate, and takes it out. */
  async take(wanted) {
    const matches = typeof wanted === 'string' ? ({ method }) => method === wanted : wanted;
    await until(() => this.messages.some(matches));
    return this.messages.splice(this.messages.findIndex(matches), 1)[0];
  }

  async ready() {
    await this.take('quenta/initialized');
    return this;
  }

  /** The next diagnostics of a file, parsed. */
  async diagnostics(path) {
    const { params } = await this.take(({ params }) => params?.uri === pathToFileURL(path).href);
    return params.diagnostics.map((text) => JSON.parse(text));
  }

  /** Checks a text as the addon does, and returns the messages of its diagnostics. */
  async check(path, text) {
    this.send(didOpen(path, text));
    const diagnostics = await this.diagnostics(path);
    this.send(didClose(path, true));
    return diagnostics.map(({ message }) => message);
  }
}

export class ProxyProcess extends Peer {
  /** Its error output, which is its log unless `args` say otherwise. */
  log = '';

  constructor(t, { project, sdk, extension }, { args = [], env } = {}) {
    const child = spawn(
      process.execPath,
      [bundled('lsp-proxy.cjs'), project, sdk, extension, ...args],
      { cwd: project, env: { ...process.env, ...env }, detached: true },
    );
    super(child.stdout, child.stdin);
    this.child = child;
    this.exitCode = once(child, 'close').then(([code]) => code);
    child.stderr.setEncoding('utf8').on('data', (text) => {
      this.log += text;
    });
    defer(t, () => this.killGroup());
  }

  logged(text) {
    return until(() => this.log.includes(text));
  }

  /** Closes all three pipes at once, as the death of the client's process does. */
  loseClient() {
    for (const stream of this.child.stdio) stream.destroy();
    return this.exitCode;
  }

  killGroup() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      process.kill(-this.child.pid, 'SIGKILL');
    }
    return this.exitCode;
  }
}

/** A ready proxy on a built project, and the path of a source file in its entry module. */
export async function readyProxy(t, options) {
  const platform = createPlatform(t, { built: true });
  const proxy = await new ProxyProcess(t, platform, options).ready();
  return { platform, proxy, file: sourcePath(platform) };
}

export const sourcePath = ({ project }, name = 'Page.vyx') =>
  join(project, 'entry/src/main/vyx', name);
