// Looking at the processes of this machine.

import { execFileSync } from 'node:child_process';
import { exists } from '../../standin/device/state.mjs';

export { exists };

export function processes() {
  const options = { encoding: 'utf8', env: { ...process.env, LC_ALL: 'C.UTF-8' } };
  const table = execFileSync('ps', ['-axww', '-o', 'pid=,ppid=,state=,args='], options);
  return [...table.matchAll(/^ *(\d+) +(\d+) +(\S)\S* +(.*)/gm)].map(
    ([, pid, parent, state, command]) => ({
      pid: Number(pid),
      parent: Number(parent),
      zombie: state === 'Z',
      command,
    }),
  );
}

export const childrenOf = (pid) => processes().filter(({ parent }) => parent === pid);

/** For orphans, which stay zombies for ever in a container whose first process does not reap. */
export const hasEnded = (pid) =>
  !exists(pid) || !processes().some((each) => each.pid === pid && !each.zombie);
