// A host: loads the addon, and runs the functions that a test sends it.

import { createRequire } from 'node:module';

// A sanitizer's runtime is for this process only, not for the programs that it starts.
delete process.env.LD_PRELOAD;

const require = createRequire(import.meta.url);
const addon = require(process.argv[2]);

process.on('message', async ({ id, source, args }) => {
  try {
    const action = new Function('require', `return ${source}`)(require);
    process.send({ id, value: await action(addon, ...args) });
  } catch (error) {
    process.send({ id, error: error.message });
  }
});
