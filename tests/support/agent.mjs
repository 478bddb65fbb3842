// The verification agent with a stand-in platform and model around it, driven by the official
// MCP client.

import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { SAMPLE_BUNDLE } from '../../standin/device/device.mjs';
import { SAMPLE_PLAN } from '../../standin/model/script.mjs';
import { ModelServer } from '../../standin/model/server.mjs';
import { bundled, createPlatform, defer, until } from './fixture.mjs';
import { exists } from './processes.mjs';

const PROGRAM = 'sidlow-uiVerification.mjs';
/** Only ends a hang. */
const CALL_TIMEOUT_MS = 600_000;

export const SAMPLE_ARGUMENTS = {
  bundleName: SAMPLE_BUNDLE,
  testPlan: SAMPLE_PLAN,
  freshStart: false,
};

export async function startModel(t) {
  const model = await ModelServer.start();
  defer(t, () => model.close());
  return model;
}

/** A platform, a model, and what it takes to start the agent between them. */
export async function prepareAgent(t, env = {}) {
  const platform = createPlatform(t);
  const model = await startModel(t);
  // A copy, far from any node_modules.
  const program = join(platform.dir, PROGRAM);
  copyFileSync(bundled(PROGRAM), program);
  const temporary = join(platform.dir, 'tmp');
  mkdirSync(temporary);
  return {
    platform,
    model,
    program,
    logDir: join(platform.dir, 'logs'),
    env: {
      TMPDIR: temporary,
      BRISCA_PATH: platform.contents,
      UI_VERIFY_BASE_URL: model.baseUrl,
      UI_VERIFY_API_KEY: model.apiKey,
      UI_VERIFY_MODEL_NAME: model.name,
      ...env,
    },
  };
}

/** Starts the agent. A line on its standard output that is no MCP message fails the test. */
export async function startAgent(t, { env, capabilities = {} } = {}) {
  const setting = await prepareAgent(t, env);
  const transport = new StdioClientTransport({
    command: process.execPath,
    args: [setting.program, setting.logDir],
    env: setting.env,
    stderr: 'pipe',
  });
  const client = new Client({ name: 'tests', version: '1' }, { capabilities });
  const agent = {
    ...setting,
    client,
    notifications: [],
    stderr: '',
    call: (name, args, options) =>
      client.callTool({ name, arguments: args }, undefined, {
        timeout: CALL_TIMEOUT_MS,
        ...options,
      }),
    text: async (name, args) => (await agent.call(name, args)).content[0].text,
    /** The verdict on the sample plan, or `{error}`. */
    async verify(args, options) {
      const result = await agent.call('verifyUI', { ...SAMPLE_ARGUMENTS, ...args }, options);
      return result.isError ? { error: result.content[0].text } : result.structuredContent;
    },
    logFiles: () => readTree(setting.logDir),
  };

  const errors = [];
  client.onerror = (error) => errors.push(error);
  client.fallbackNotificationHandler = async (each) => agent.notifications.push(each);
  transport.stderr.setEncoding('utf8').on('data', (text) => {
    agent.stderr += text;
  });
  await client.connect(transport);
  agent.pid = transport.pid;
  defer(t, async () => {
    await client.close();
    await until(() => !exists(agent.pid));
    assert.deepEqual(errors, []);
  });
  // With the list, the client checks results against the tools' output schemas.
  agent.tools = (await client.listTools()).tools;
  return agent;
}

/** Every file below a directory, by its relative path. */
export function readTree(dir, prefix = '') {
  const files = {};
  for (const entry of existsSync(dir) ? readdirSync(dir, { withFileTypes: true }) : []) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) Object.assign(files, readTree(path, `${prefix}${entry.name}/`));
    else files[prefix + entry.name] = readFileSync(path, 'utf8');
  }
  return files;
}

/** The command lines that have been sent to the devices' shells. */
export const shellLines = (platform) =>
  platform
    .calls('xabo')
    .filter(({ args }) => args.includes('shell'))
    .map(({ args }) => args.at(-1));

/** The texts of a request's messages, with "<image>" for a picture. */
export const textsOf = ({ body }) =>
  body.messages.map(({ content }) => (Array.isArray(content) ? '<image>' : content));

/** Collects what the agent's modules log when a test runs them in its own process. */
export function captureLog(t) {
  const lines = [];
  t.mock.method(console, 'log', (line) => lines.push(line));
  return lines;
}
