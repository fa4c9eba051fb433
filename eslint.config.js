// ESLint over the page, the benchmarks, the scripts and the desktop tests: the
// recommended rules, with the globals each kind of file runs with.
import { readFileSync } from 'node:fs';
import js from '@eslint/js';
import globals from 'globals';

// Tests and benchmarks hand functions to the page, where every element with an id is
// a global of the same name; the ids come from the page itself.
const pageIds = Object.fromEntries(
  [...readFileSync(new URL('./web/index.html', import.meta.url), 'utf8').matchAll(/\sid="([A-Za-z_$][\w$]*)"/g)]
    .map(([, id]) => [id, 'readonly']));

export default [
  { ignores: ['public/', 'host/build/', 'host/build-thread/', 'host/build-address/', 'bench/out/', 'node_modules/'] },
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2025, sourceType: 'module', globals: { ...globals.node } },
    rules: { 'no-unused-vars': ['error', { ignoreRestSiblings: true }] },
  },
  {
    files: ['web/src/**'],
    languageOptions: { globals: { ...globals.browser } },
  },
  {
    files: ['web/sw.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.serviceworker } },
  },
  {
    files: ['web/test/browser/**', 'host/tests/e2e/**', 'bench/**'],
    languageOptions: {
      globals: {
        ...globals.browser,
        ...pageIds,
        // Set by the page's head (PDF.js) and by the intake tests' scratch page.
        pdfjsLib: 'readonly',
        intake: 'readonly',
        fixture: 'readonly',
      },
    },
  },
];
