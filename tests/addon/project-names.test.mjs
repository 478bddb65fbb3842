import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import JSON5 from 'json5';
import { buildDir, scratchDir } from '../support/fixture.mjs';

// Each ⏎ becomes a line end, also where a backslash before it makes a line continuation. Comments
// and strings hold decoys; the one real member of each file is written with double quotes.
const appFiles = [
  String.raw`{⏎
  // "bundleName": "line comment" \⏎
  "app": {⏎
    'vendor': 'it\'s "bundleName": "single" \⏎',⏎
    /* "bundleName": "block"⏎ */⏎
    "icon": "C:\\", "note": "\"bundleName\": \"escaped\"",⏎
    "description": "first\⏎then", "bundleName": "com.example.tally",⏎
    "versionCode": 1,⏎
  },⏎
}⏎`,
  String.raw`{ "app": { "label": "\\\"bundleName\": \"x\\", "bundleName": "com.ex\⏎ample.\x74ally" } }`,
];
const profiles = [
  String.raw`{⏎
  // "targets": [{ "name": "line comment" }],⏎
  "note": "a\⏎\"targets\": [{\"name\": \"escaped\"}]",⏎
  'other': '"targets": [{"name": "single"}] \⏎',⏎
  "buildOption": { "externalNativeOptions": { "targets": [{ "name": "native" }] } },⏎
  "targets": [⏎
    { "name": "default", "runtimeOS": 'Nimbra\⏎OS' },⏎
    /* { "name": "block" }, */⏎
    { "config": { "name": "nested" }, "name": "tab\⏎let\\" },⏎
  ],⏎
  "after": { "name": "x", "targets": [{ "name": "y" }] },⏎
}`,
];
const lineEnds = ['\n', '\r', '\r\n', '\u2028', '\u2029'];

/** Each file with each kind of line end, and with all of them in turn. */
function variants(files) {
  const mixed = (text) =>
    text.split('⏎').reduce((all, part, i) => all + lineEnds[i % lineEnds.length] + part);
  return files.flatMap((text) => [
    ...lineEnds.map((end) => text.replaceAll('⏎', end)),
    mixed(text),
  ]);
}

test('the bundle name and the targets are what the json5 package reads', (t) => {
  t.mock.method(console, 'warn', () => {});
  const apps = variants(appFiles);
  const modules = variants(profiles);
  const texts = [...apps, ...modules];
  const file = join(scratchDir(t), 'texts.json');
  writeFileSync(file, JSON.stringify(texts));
  const echo = join(buildDir, 'tests/unit/project_names_echo');
  const results = JSON.parse(execFileSync(echo, [file]));

  for (const [index, text] of texts.entries()) {
    const value = JSON5.parse(text);
    const expected = {
      bundleName: value.app?.bundleName ?? null,
      targets: value.targets?.map(({ name }) => name) ?? [],
    };
    assert.deepEqual(results[index], expected, JSON.stringify(text));
  }
  assert.ok(apps.every((text) => JSON5.parse(text).app.bundleName === 'com.example.tally'));
  assert.ok(modules.every((text) => JSON5.parse(text).targets[1].name === 'tablet\\'));
});
