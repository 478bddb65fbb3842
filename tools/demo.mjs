// npm run demo

import { build, setUp } from './setup.mjs';
import { run } from './shell.mjs';

setUp('standin');
build();
run([process.execPath, 'demo/tour.mjs']);
