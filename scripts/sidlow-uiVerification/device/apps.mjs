// What a device knows of an app: the ability that opens it, and its processes.

import { messageOf } from '../../shared/values.mjs';
import { quote } from './connector.mjs';

/** @import { Shell } from './connector.mjs' */

/**
 * @typedef {{name?: string, moduleName?: string, skills?: {actions?: string[]}[]}} AbilityInfo
 * @typedef {{mainAbility?: string, abilityInfos: AbilityInfo[]}} ModuleInfo
 * @typedef {{mainEntry?: string, moxModuleInfos?: ModuleInfo[]}} BundleInfo
 * @typedef {{name: string, isLauncherAbility: boolean, score: number}} Candidate
 */

/**
 * @param {Shell} shell
 * @param {string} bundleName
 * @returns {Promise<{ability: string} | {error: string}>}
 */
export async function getMainAbilityName(shell, bundleName) {
  try {
    const dump = await shell(`bm dump -n ${quote(bundleName)}`);
    const bundle = JSON.parse(dump.slice(dump.indexOf('{'), dump.lastIndexOf('}') + 1));
    const [best] = candidatesOf(bundle).sort(
      (a, b) => Number(b.isLauncherAbility) - Number(a.isLauncherAbility) || b.score - a.score,
    );
    return best ? { ability: best.name } : { error: `No main ability found in ${bundleName}` };
  } catch (error) {
    console.log(`Failed to get main ability name: ${messageOf(error)}`);
    return { error: `${bundleName} is not installed` };
  }
}

/**
 * @param {BundleInfo} bundle
 * @returns {Candidate[]}
 */
function candidatesOf({ mainEntry, moxModuleInfos }) {
  return readEach('module', moxModuleInfos ?? [], ({ mainAbility, abilityInfos }) =>
    readEach('ability', abilityInfos, ({ name, moduleName, skills }) => ({
      name: name ?? '',
      isLauncherAbility: skills?.[0]?.actions?.includes('action.system.home') ?? false,
      score: Number(isSame(name, mainAbility)) + Number(isSame(moduleName, mainEntry)),
    })),
  ).flat();
}

const isSame = (a = '', b = '') => a === b;

/**
 * Maps a list, passing over the elements that do not have the expected shape.
 * @template Element, Value
 * @param {'module' | 'ability'} kind
 * @param {Element[]} elements
 * @param {(element: Element) => Value} read
 */
function readEach(kind, elements, read) {
  return elements.flatMap((element) => {
    try {
      return [read(element)];
    } catch (error) {
      console.log(`Failed to parse ${kind} info: ${messageOf(error)}`);
      return [];
    }
  });
}

/**
 * @param {Shell} shell
 * @param {string} bundleName
 */
export async function getPids(shell, bundleName) {
  const output = await shell(`ps -eo PID,ARGS=CMD | grep ${quote(bundleName)}`).catch((error) => {
    // This is how grep says that it found nothing: the app has not started yet, or has crashed.
    if (error.code === 1 && !error.stdout && !error.stderr) return '';
    throw error;
  });
  return output
    .split('\n')
    .filter((line) => !line.includes(' grep '))
    .flatMap((line) => /^\s*(\d+)\s/.exec(line)?.[1] ?? []);
}
