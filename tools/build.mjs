// npm run build

import { build, setUp } from './setup.mjs';

setUp();
build();
