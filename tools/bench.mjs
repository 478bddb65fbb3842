// npm run bench

import { build, setUp } from './setup.mjs';
import { run } from './shell.mjs';

setUp('standin');
build();
run([process.execPath, 'bench/main.mjs']);
