// The language-server proxy. One process serves one client over its standard streams; all the
// proxies of a project share the one language server that the first of them runs.
//
//   sharing/  the bridge from the standard streams to the project's socket, and its server
//   server/   the language server: its process, its message forms, its diagnostics
//   project/  the project's files: the module models, the sync and the watchers

import { log } from './log.mjs';
import { parseOptions, USAGE } from './options.mjs';
import { StdioProxy } from './sharing/stdio-proxy.mjs';

async function main() {
  const options = parseOptions(process.argv.slice(2));
  if (!options) {
    console.error(USAGE);
    process.exitCode = 1;
    return;
  }

  // Nobody reads the error output once the client is gone, and we still have to clean up then.
  process.stderr.on('error', () => {});
  process.on('exit', () => log.flush());
  const { settings, logTarget } = options;
  log.open(logTarget);
  log.info('[Proxy] Initializing (stdio mode), received args: %j', { ...settings, logTarget });

  try {
    await new StdioProxy(settings).start([]);
  } catch (error) {
    log.error('[Proxy] Failed to start server:', error);
    process.exit(1);
  }
}

main();
