import test from 'node:test';
import assert from 'node:assert/strict';
import { fakeStorage } from './core-fakes.js';
import { DEFAULT_SETTINGS, SETTINGS_KEY, readSettings, writeSettings } from '../../src/ui/settings.js';

test('settings are read back as written; anything missing, damaged or unreadable gives the defaults', () => {
  const chosen = { wordsPerFlash: 3, naturalRhythm: true, warmup: true, font: 'opendyslexic', neighbours: true };
  const store = fakeStorage();
  writeSettings(store, chosen);
  assert.deepEqual(readSettings(store), chosen);

  const cases = [
    ['nothing stored', fakeStorage(), DEFAULT_SETTINGS],
    ['not JSON', fakeStorage({ [SETTINGS_KEY]: '{oops' }), DEFAULT_SETTINGS],
    ['not an object', fakeStorage({ [SETTINGS_KEY]: '7' }), DEFAULT_SETTINGS],
    ['values out of range', fakeStorage({ [SETTINGS_KEY]: '{"wordsPerFlash":5,"font":"Comic","warmup":"yes"}' }), DEFAULT_SETTINGS],
    ['one field kept', fakeStorage({ [SETTINGS_KEY]: '{"wordsPerFlash":2,"font":7}' }), { ...DEFAULT_SETTINGS, wordsPerFlash: 2 }],
    ['reads refused', Object.assign(fakeStorage({ [SETTINGS_KEY]: JSON.stringify(chosen) }), { failReads: true }), DEFAULT_SETTINGS],
    ['no storage at all', null, DEFAULT_SETTINGS],
  ];
  for (const [name, storage, want] of cases) assert.deepEqual(readSettings(storage), want, name);

  // A refused write is silent.
  const full = Object.assign(fakeStorage(), { failWrites: true });
  assert.doesNotThrow(() => writeSettings(full, chosen));
  assert.doesNotThrow(() => writeSettings(null, chosen));
});
