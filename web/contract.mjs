// The page–host contract (contract/contract.json) as code for each side: a JS module
// for the page (web/src/contract.js, written by web/build.mjs) and a C++ header for
// the host (contract.h, written by the host's build through `node web/contract.mjs
// header OUT`). Both are made from the one file, so that a format, a limit, an event
// name or an error code changes on both sides with one edit.
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const CONTRACT_FILE = join(root, 'contract/contract.json');
export const MODULE_FILE = join(root, 'web/src/contract.js');

export async function readContract(path = CONTRACT_FILE) {
  return JSON.parse(await readFile(path, 'utf8'));
}

const IDENTIFIER = /^[a-z][A-Za-z0-9]*$/;

// Refuses a contract that either side could not use as it stands.
function check(contract) {
  const exts = new Set();
  for (const f of contract.formats) {
    // One extension, or two for a packed format (".fb2.zip").
    if (!/^[a-z0-9]+(?:\.[a-z0-9]+)?$/.test(f.ext) || exts.has(f.ext)) throw new Error(`contract: bad or repeated format ${f.ext}`);
    exts.add(f.ext);
    if (typeof f.label !== 'string' || typeof f.loader !== 'string' || !Array.isArray(f.mime)) {
      throw new Error(`contract: format ${f.ext} needs label, loader and mime`);
    }
  }
  for (const [name, limit] of Object.entries(contract.limits)) {
    if (!IDENTIFIER.test(name) || !Number.isSafeInteger(limit.value) || limit.value < 0) {
      throw new Error(`contract: bad limit ${name}`);
    }
  }
  for (const name of Object.keys(contract.errors?.codes ?? {})) {
    if (!/^[a-z][a-z0-9_]*$/.test(name)) throw new Error(`contract: bad error code ${name}`);
  }
  return contract;
}

const freeze = (value) => `Object.freeze(${JSON.stringify(value)})`;

// The page's module: formats (each frozen), limit values by name, event names, error
// codes and the PDF helper's protocol constants.
export function contractModule(contract) {
  check(contract);
  const formats = contract.formats.map((f) => `  ${freeze(f)},`).join('\n');
  const limits = Object.entries(contract.limits).map(([k, v]) => `  ${k}: ${v.value},`).join('\n');
  const events = Object.fromEntries(Object.entries(contract.events).map(([k, v]) => [k, v.name]));
  const errors = Object.fromEntries(Object.keys(contract.errors?.codes ?? {}).map((k) => [k, k]));
  return [
    '// Generated from contract/contract.json by web/contract.mjs: edit that file, not this one.',
    '',
    'export const FORMATS = Object.freeze([',
    formats,
    ']);',
    '',
    'export const LIMITS = Object.freeze({',
    limits,
    '});',
    '',
    `export const EVENTS = ${freeze(events)};`,
    '',
    ...(contract.errors ? [`export const ERRORS = ${freeze(errors)};`, ''] : []),
  ].join('\n');
}

const cxxString = (s) => JSON.stringify(s);  // JSON string escapes are valid C++ for this text
const constantName = (name) => `k${name[0].toUpperCase()}${name.slice(1).replace(/_([a-z0-9])/g, (_, c) => c.toUpperCase())}`;

// The host's header: the same facts as C++ constants in quorin::contract.
function contractHeader(contract) {
  check(contract);
  const formats = contract.formats.map((f) =>
    `    {${cxxString(f.ext)}, ${cxxString(f.label)}, ${cxxString(f.mime.map((m) => `${m};`).join(''))}, ` +
    `${f.convert ? 'true' : 'false'}},`);
  const limits = Object.entries(contract.limits).map(([k, v]) =>
    `inline constexpr std::uint64_t ${constantName(k)} = ${v.value};  // ${v.about ?? ''}`.trimEnd());
  const events = Object.entries(contract.events).map(([k, v]) =>
    `inline constexpr const char* ${constantName(k)}Event = ${cxxString(v.name)};`);
  const errors = Object.keys(contract.errors?.codes ?? {}).map((k) =>
    `inline constexpr const char* ${constantName(k)} = ${cxxString(k)};`);
  const helper = contract.pdfHelper;
  return [
    '// Generated from contract/contract.json by web/contract.mjs: edit that file, not this one.',
    '#pragma once',
    '',
    '#include <cstdint>',
    '',
    'namespace quorin::contract {',
    '',
    '// A document format the application opens: its extension (lower case), its name',
    '// in texts, its MIME types (each followed by ";"), and whether the host converts it.',
    'struct Format {',
    '  const char* ext;',
    '  const char* label;',
    '  const char* mime;',
    '  bool convert;',
    '};',
    'inline constexpr Format kFormats[] = {',
    ...formats,
    '};',
    '',
    'namespace limits {',
    ...limits,
    '}  // namespace limits',
    '',
    ...events,
    '',
    'namespace errors {',
    ...errors,
    '}  // namespace errors',
    '',
    '// The PDF text helper: the exit status of a refusal and the words it writes.',
    `inline constexpr int kPdfRefusedStatus = ${helper.refusedStatus};`,
    `inline constexpr const char* kPdfRefusals[] = {${helper.refusals.map(cxxString).join(', ')}};`,
    '',
    '}  // namespace quorin::contract',
    '',
  ].join('\n');
}

// node web/contract.mjs header OUT | module [OUT]
if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [what, out] = process.argv.slice(2);
  const contract = await readContract();
  if (what !== 'header' && what !== 'module') throw new Error('usage: node web/contract.mjs header OUT | module [OUT]');
  const text = what === 'header' ? contractHeader(contract) : contractModule(contract);
  const path = out ?? MODULE_FILE;
  await mkdir(dirname(path), { recursive: true });
  await writeFile(path, text);
}
