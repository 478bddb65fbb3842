#!/usr/bin/env node
// The UI verification agent: an MCP server on standard input and output that runs a test plan on a
// device with a vision model. When imported, it starts nothing and offers `verifyUI`.

import { existsSync, realpathSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { configure, updateConfig } from './config.mjs';
import { replaceConsoleLog } from './console-log.mjs';
import { abandonCommands } from './device/connector.mjs';
import { McpStdioServer } from './mcp/server.mjs';
import { registerTools, SERVER_INFO } from './mcp/tools.mjs';
import { SamplingOpenAI } from './model/sampling.mjs';
import { prepareLogDirectory, readModelSettings } from './settings.mjs';

export { verifyUI } from './verify.mjs';
export { configure };

/** How long cancelled verifications get to take their marks off the devices. */
const SHUTDOWN_GRACE_MS = 5000;
const SHUTDOWN_LIMIT_MS = 7000;

const server = new McpStdioServer(SERVER_INFO, { tools: {}, logging: {} });
registerTools(server);

function start() {
  const logPath = prepareLogDirectory(process.argv[2]);
  configure(logPath);
  replaceConsoleLog(logPath, (message) => server.sendLoggingMessage('info', { message }));

  server.onInitialize = (capabilities) => {
    if (!capabilities?.sampling?.tools || readModelSettings().apiKey) return;
    console.log('Sampling capabilities detected, setting up SamplingOpenAI');
    updateConfig({ openai: new SamplingOpenAI(server) });
  };
  server.start(shutDown);
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) process.once(signal, shutDown);
}

/** With its calls cancelled the process runs out of work, unless a device no longer answers. */
function shutDown() {
  server.stop();
  setTimeout(abandonCommands, SHUTDOWN_GRACE_MS).unref();
  setTimeout(() => process.exit(), SHUTDOWN_LIMIT_MS).unref();
}

/** Node resolves the links in a module's own path, but not those on its command line. */
function isRunDirectly() {
  const script = process.argv[1] ?? '';
  return (
    existsSync(script) && realpathSync(script) === realpathSync(fileURLToPath(import.meta.url))
  );
}

if (isRunDirectly()) start();
