// The programs of a stand-in device. Each returns what it prints, or throws to fail. They are strict
// about their arguments, so that a word too many or too few shows. Plain file commands are this
// machine's, except two whose options differ between systems.

import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { FAULT_DIR } from './device.mjs';
import { jpeg, png } from './pictures.mjs';
import { shader, viewTree } from './screen.mjs';
import { findApp } from './state.mjs';

/** @typedef {import('./device.mjs').Device} Device */
/** @typedef {import('./state.mjs').State} State */
/** @typedef {(args: string[], device: Device, state: State) => string} Program */

const HOME_WINDOW = 2;

/**
 * The values of a command line that has one of the given forms, and the form's index.
 * @param {string[]} args
 * @param {...string} forms Words, where "#" stands for an integer and "*" for anything.
 */
function parse(args, ...forms) {
  for (const [form, text] of forms.entries()) {
    const words = text.split(' ');
    const fits = (/** @type {string} */ word, /** @type {number} */ i) =>
      word === '*' || (word === '#' ? /^-?\d+$/.test(args[i]) : word === args[i]);
    if (words.length === args.length && words.every(fits)) {
      return { form, values: args.filter((_, i) => words[i] === '*' || words[i] === '#') };
    }
  }
  throw new Error(`invalid arguments ${JSON.stringify(args)}`);
}

/** @param {string[]} texts */
const lines = (texts) => texts.map((text) => `${text}\n`).join('');

/** @type {(view: import('./screen.mjs').View, indent?: string) => string} */
const describeView = ({ type, attributes, children }, indent = '') =>
  `${indent}|-> ${type} "${attributes.text}" ${attributes.bounds}\n` +
  children.map((child) => describeView(child, `${indent}  `)).join('');

/** @param {State} state */
const frontApp = (state) => findApp(state, state.foreground);

/** @type {Program} */
function param(args, device, state) {
  const [name, value] = parse(args, 'get *', 'set * *').values;
  if (value !== undefined) {
    device.record({ type: 'param', name, value });
    return `Set parameter ${name} ${value} success\n`;
  }
  /** @type {State['params']} */
  const params = {
    'const.product.name': state.emulator ? 'emulator' : state.name,
    'const.product.model': state.emulator ? 'emulator' : 'Tarrow TR-1',
    'const.product.brand': 'Tarrow',
    'const.tavi.apiversion': '26',
    'tavi.qemu.kest.name': state.emulator ? state.name : null,
    ...state.params,
  };
  return `${params[name] ?? `Get parameter "${name}" fail! errNum is:106!`} \n`;
}

/** @type {Program} */
function aa(args, device, state) {
  const { form, values } = parse(args, 'force-stop *', 'start -a * -b *');
  if (form === 0) {
    device.record({ type: 'stop', bundleName: values[0] });
    return 'force stop process successfully.\n';
  }
  const [ability, bundleName] = values;
  const modules = state.installed.filter((each) => each.bundleName === bundleName);
  if (!modules.some(({ abilities }) => abilities.includes(ability))) {
    throw new Error(`failed to start ability: ${bundleName} has no ${ability} installed`);
  }
  device.launch(bundleName, ability);
  return 'start ability successfully.\n';
}

/** @type {Program} */
function bm(args, _device, state) {
  const [bundleName] = parse(args, 'dump -n *').values;
  const modules = state.installed.filter((each) => each.bundleName === bundleName);
  if (modules.length === 0) return 'error: failed to get information about the bundle.\n';
  const info = {
    mainEntry: modules.find(({ abilities }) => abilities.length > 0)?.module,
    moxModuleInfos: modules.map(({ module, abilities }) => ({
      mainAbility: abilities[0],
      abilityInfos: abilities.map((name, index) => ({
        name,
        moduleName: module,
        skills: index === 0 ? [{ actions: ['action.system.home'] }] : [],
      })),
    })),
  };
  return `${bundleName}:\n${JSON.stringify(info, null, 4)}\n`;
}

/** @type {Program} */
function uitest(args, device, state) {
  if (args[0] === 'screenCap') {
    const [path] = parse(args, 'screenCap -p *', 'screenCap -p * -d #').values;
    writeFileSync(device.path(path), png(state.width, state.height, shader(frontApp(state))));
    return `ScreenCap saved to ${path}\n`;
  }
  const forms = [
    ...['click # #', 'doubleClick # #', 'swipe # # # #', 'text *', 'inputText # # *'],
    ...['dircFling #', 'dircFling # #', 'dircFling # # #'],
    ...['keyEvent *', 'keyEvent * *', 'keyEvent * * *'],
  ];
  parse(args, ...forms.map((form) => `uiInput ${form}`));
  device.record({ type: 'input', words: args.slice(1) });
  return 'No Error\n';
}

/** @type {Program} */
function uinput(args, device) {
  const { form, values } = parse(args, '-T -d # #', '-T -u # #');
  device.record({ type: 'input', words: [form === 0 ? 'touchDown' : 'touchUp', ...values] });
  return '';
}

/** @type {Program} */
function snapshotDisplay(args, device, state) {
  const { form, values } = parse(args, '-f *', '-w # -h # -f *');
  const [width, height, path] = form === 0 ? [state.width, state.height, values[0]] : values;
  writeFileSync(device.path(`${path}`), jpeg(+width, +height, shader(frontApp(state))));
  return `success: snapshot written to ${path}, width: ${width}, height: ${height}\n`;
}

/** @type {Program} */
function kazdumper(args, device, state) {
  // A service's options are one argument when they were quoted, several when not.
  const words = args.flatMap((arg) => arg.split(' '));
  const { form, values } = parse(
    words,
    '-s DisplayManagerService -a -a',
    '-s 1201 -a -p Faultlogger %s -LogSuffixWithMs',
    '-s WindowManagerService -a -a',
    '-s WindowManagerService -a -w # -inspector',
  );
  if (form === 0) {
    const panel = ['[SCREEN INFO]', 'Width: 1', 'Height: 1'];
    return lines([...panel, '[DISPLAY INFO]', `Width: ${state.width}`, `Height: ${state.height}`]);
  }
  if (form === 1) {
    const names = existsSync(device.path(FAULT_DIR)) ? device.files(FAULT_DIR) : [];
    return lines(['Fault log list:', '******', ...names, '******']);
  }
  // An app's window has the number of its process.
  if (form === 2) {
    return lines([
      'WindowName WinId',
      `Home ${HOME_WINDOW}`,
      ...state.running.map(({ bundleName, pid }) => `${bundleName} ${pid}`),
      `Highlighted windows: ${frontApp(state)?.pid ?? HOME_WINDOW}`,
    ]);
  }
  const app = state.running.find(({ pid }) => pid === +values[0]);
  if (!app && +values[0] !== HOME_WINDOW) return `error: no window ${values[0]}\n`;
  if (state.params['persist.ulo.testmode.enabled'] !== '1') return 'error: test mode is off\n';
  return `WinId: ${values[0]}\n${describeView(viewTree(state, app))}`;
}

/** @type {Program} */
function kazlog(args, device, state) {
  const { form, values } = parse(args, '-r', '-P * -x -L INFO');
  if (form === 0) {
    device.record({ type: 'set', settings: { log: [] } });
    return 'Log buffer cleared\n';
  }
  const pids = values[0].split(',').map(Number);
  const entries = state.log.filter(({ pid }) => pids.includes(pid));
  return lines(entries.map(({ pid, text }) => `01-01 12:00:00.000 ${pid} ${pid} I app: ${text}`));
}

/** @type {Program} */
function ps(args, _device, state) {
  const { form } = parse(args, '-ef', '-e', '-eo PID,ARGS=CMD');
  const processes = [{ pid: 1, bundleName: 'init' }, ...state.running];
  return lines([
    ['UID PID PPID CMD', '  PID TTY CMD', '  PID CMD'][form],
    ...processes.map(({ pid, bundleName: name }) => {
      return [`20020040 ${pid} 1 ${name}`, ` ${pid} ? ${name}`, ` ${pid} ${name}`][form];
    }),
  ]);
}

/** @type {Record<string, Program>} */
export const programs = {
  aa,
  bm,
  kazdumper,
  kazlog,
  param,
  ps,
  snapshot_display: snapshotDisplay,
  uinput,
  uitest,
  'track-jpid': (args, _device, state) => {
    parse(args, '-p');
    return lines(state.running.map(({ pid, bundleName }) => `${pid} ${bundleName}`));
  },
  base64: (args, device) => readFileSync(device.path(parse(args, '-w 0 *').values[0]), 'base64'),
  stat: (args, device) => {
    const { mtimeMs } = statSync(device.path(parse(args, '-c %Y *').values[0]));
    return `${Math.floor(mtimeMs / 1000)}\n`;
  },
};
