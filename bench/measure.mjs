// Sampling two things in turn, and the rows of the table.

/** The milliseconds that `action` takes, averaged over `times` runs of it. */
export async function time(action, times = 1) {
  const start = performance.now();
  for (let run = 0; run < times; run++) await action();
  return (performance.now() - start) / times;
}

const median = (values) => values.toSorted((a, b) => a - b)[values.length >> 1];

/**
 * Samples the two in turn, after a round that warms them up. A sample is an object of numbers.
 * Gives the medians of the figure's samples and of the floor's.
 */
export async function alternate(rounds, figure, floor) {
  const samples = [[], []];
  for (let round = 0; round <= rounds; round++) {
    samples[0].push(await figure());
    samples[1].push(await floor());
  }
  return samples.map(([first, ...rest]) =>
    Object.fromEntries(Object.keys(first).map((key) => [key, median(rest.map((s) => s[key]))])),
  );
}

export const ms = (value) => `${Number(value.toPrecision(3))} ms`;
export const mb = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;
export const times = (ratio) => `${Number(ratio.toFixed(2))}×`;

/** A row whose result, written by `format`, must not exceed `limit`. */
export function row(name, measured, floor, result, limit, format) {
  return [name, measured, floor, format(result), format(limit), result <= limit ? 'met' : 'MISSED'];
}

export function timeRow(name, [figure, floor], limit) {
  return row(name, ms(figure.ms), ms(floor.ms), figure.ms / floor.ms, limit, times);
}

/** The row of an action beside its floor; each sample is the average of `batch` runs. */
export async function compare(name, limit, { rounds, batch = 1 }, figure, floor) {
  const sample = (action) => async () => ({ ms: await time(action, batch) });
  return timeRow(name, await alternate(rounds, sample(figure), sample(floor)), limit);
}
