// npm test: sets the machine up, builds, and runs the unit tests and the node tests.

import { build, setUp } from './setup.mjs';
import { runNodeTests, runUnitTests, unitTests } from './suites.mjs';

setUp('standin', 'test');
build('release', ['addon', ...unitTests]);
runUnitTests('release');
runNodeTests(['addon', 'programs']);
