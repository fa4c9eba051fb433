// The page's storage belongs to the web view and survives a restart of the host.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rm } from 'node:fs/promises';
import { startHost } from './harness.mjs';

test('localStorage survives closing and starting the host again', async () => {
  let host = await startHost();
  const dirs = host.dirs;
  try {
    await host.execute(`localStorage.setItem('tessal-theme', 'light');
      localStorage.setItem('tessal-progress:txt:abc:12', '{"i":42,"wpm":500,"ts":1}');`);
    await host.close({ keepDirs: true });
    host = await startHost({ dirs });
    const stored = await host.execute(
      `return [localStorage.getItem('tessal-theme'), localStorage.getItem('tessal-progress:txt:abc:12')]`);
    assert.deepEqual(stored, ['light', '{"i":42,"wpm":500,"ts":1}']);
  } finally {
    await host.close({ keepDirs: true });
    await rm(dirs.root, { recursive: true, force: true });
  }
});
