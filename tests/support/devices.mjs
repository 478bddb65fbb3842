// What the tests of the device tools share.

/** The connector's command lines so far, without those that only list the devices. */
export const deviceCommands = (platform) =>
  platform
    .calls('xabo')
    .map(({ args }) => args)
    .filter((args) => !/^list targets$| param get /.test(args.join(' ')));
