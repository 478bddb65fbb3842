import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import JSON5 from 'json5';
import { buildDir, scratchDir } from '../support/fixture.mjs';

const documents = [
  String.raw`/* a */ { $a_1: 'x\'"', "b": [1, +.5, 5., -0x1F, 1e3, 2E-2,], 名字: null, } // z`,
  String.raw`["\x41\u00e9\ud83d\ude00\ud83d\u0041\0\q\v", {\u0061b: true, ab: false}]`,
  '\ufeff[\u00a0-Infinity,\u2028NaN, "a\\\r\nb\\\u2029c", 12345678901234567890, 1e999, 0]',
];
const pieces = [
  ...'{}[]:,\'"\\/*+-.01xeEu_ \n\r\t\v\0\u0085\u200c\u2028\u0301é中',
  '//',
  '/*',
  '*/',
];

/** The documents, and many copies of them with one or two small edits, the same on every run. */
function corpus() {
  let seed = 1;
  const below = (limit) => {
    seed = (seed * 48271) % 2147483647;
    return seed % limit;
  };
  const edit = (text) => {
    const at = below(text.length + 1);
    const inserted = below(4) === 0 ? '' : pieces[below(pieces.length)];
    return text.slice(0, at) + inserted + text.slice(at + below(3));
  };
  const edited = Array.from({ length: 20_000 }, (_, index) => {
    const once = edit(documents[index % documents.length]);
    return below(2) === 0 ? once : edit(once);
  });
  return ['', ...documents, ...pieces, ...edited];
}

/** The package's reading, as far as JSON in UTF-8 can carry it. */
function expected(text) {
  const wellFormed = (_, value) => (typeof value === 'string' ? value.toWellFormed() : value);
  try {
    return JSON.parse(JSON.stringify([JSON5.parse(text)], wellFormed));
  } catch {
    return [];
  }
}

test('the JSON5 reader accepts and refuses what the json5 package does', (t) => {
  t.mock.method(console, 'warn', () => {});
  const texts = corpus();
  const file = join(scratchDir(t), 'corpus.json');
  writeFileSync(file, JSON.stringify(texts));
  const echo = join(buildDir, 'tests/unit/json5_echo');
  const results = JSON.parse(execFileSync(echo, [file], { maxBuffer: 1e8 }));

  for (const [index, text] of texts.entries()) {
    assert.deepEqual(results[index], expected(text), JSON.stringify(text));
  }
  assert.ok(documents.every((text) => expected(text).length === 1));
});
