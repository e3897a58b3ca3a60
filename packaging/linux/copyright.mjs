// Writes the package's machine-readable copyright file: Veldane's own licence, the bundled
// JavaScript runtime's, and that of every npm package the service ships, each with the
// licence text the package itself carries.
//   node copyright.mjs <Veldane's LICENSE> <the runtime's LICENSE> <staged node_modules> <output>
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [ownLicense, runtimeLicense, modulesDir, output] = process.argv.slice(2);
const MODULES_AT = 'usr/lib/veldane/resources/veldane-api/node_modules';

/** A field's continuation lines: each indented, an empty one written as " ." */
function body(text) {
  return text
    .replace(/\r\n?/g, '\n')
    .replace(/\t/g, '    ')
    .split('\n')
    .map((line) => line.trimEnd())
    .join('\n')
    .trim()
    .split('\n')
    .map((line) => (line === '' ? ' .' : ` ${line}`))
    .join('\n');
}

function paragraph(files, copyright, license, text) {
  return `Files: ${files}\nCopyright: ${copyright}\nLicense: ${license}\n${body(text)}\n`;
}

/** Package folders, scoped ones included, in a stable order. */
function packageDirs(dir) {
  const found = [];
  for (const name of readdirSync(dir).sort()) {
    if (name.startsWith('.')) continue;
    if (name.startsWith('@')) {
      for (const inner of readdirSync(join(dir, name)).sort()) found.push(`${name}/${inner}`);
    } else {
      found.push(name);
    }
  }
  return found;
}

const LICENCE_FILE = /^(licen[cs]e|copying)(\.[a-z0-9]+)?$/i;
const THIRD_PARTY_LIST = /licen[cs]e.*third.?party|third.?party.*licen[cs]e/i;
// Debian ships the Apache licence once, for every package to point at.
const APACHE_2 = /Apache License\s+Version 2\.0, January 2004[\s\S]*?END OF TERMS AND CONDITIONS/g;
const APACHE_2_ON_DEBIAN =
  'On Debian systems, the full text of the Apache License, Version 2.0 can be found in\n' +
  '/usr/share/common-licenses/Apache-2.0.';

function readLicence(file) {
  return readFileSync(file, 'utf8').replace(APACHE_2, APACHE_2_ON_DEBIAN);
}

function licenceText(dir) {
  const names = readdirSync(dir).filter((name) => LICENCE_FILE.test(name)).sort();
  return names.map((name) => readLicence(join(dir, name))).join('\n\n');
}

/** "(MIT OR Apache-2.0)" as the copyright format writes it: "MIT or Apache-2.0". */
function licenceName(expression) {
  return expression.replace(/^\((.*)\)$/, '$1').replace(/ OR /g, ' or ').replace(/ AND /g, ' and ');
}

function copyrightOf(text, fallback) {
  const lines = text
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => /^copyright\b/i.test(line) && !/notice|holders|owner/i.test(line))
    .map((line) => line.replace(/^copyright\s*(\(c\)|©)?\s*/i, '').replace(/\s*all rights reserved\.?$/i, ''))
    .filter((line) => line !== '');
  return lines.length > 0 ? [...new Set(lines)].join('\n           ') : fallback;
}

const parts = [
  'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\nUpstream-Name: Veldane\n',
  paragraph('*', '2026 The Veldane developers', 'MIT', readLicence(ownLicense)),
  paragraph(
    'usr/lib/veldane/binaries/*',
    'Node.js contributors\n           Joyent, Inc. and other Node contributors',
    'Node.js',
    readLicence(runtimeLicense),
  ),
];
const missing = [];
const names = packageDirs(modulesDir);
for (const name of names) {
  const dir = join(modulesDir, name);
  const meta = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
  // A platform build of a package ("<name>-linux-x64-gnu") is under that package's licence.
  const owner = names.find((other) => other !== name && name.startsWith(`${other}-`));
  const text = licenceText(dir) || (owner ? licenceText(join(modulesDir, owner)) : '');
  if (!meta.license || !text) {
    missing.push(name);
    continue;
  }
  const author = typeof meta.author === 'string' ? meta.author : meta.author?.name;
  const lists = readdirSync(dir).filter((file) => THIRD_PARTY_LIST.test(file));
  const comment = lists.length > 0
    ? `Comment: The licences of the third-party code built into it are in ${lists.join(', ')} beside it.\n`
    : '';
  parts.push(paragraph(`${MODULES_AT}/${name}/*`, copyrightOf(text, author ?? `The ${name} authors`),
    licenceName(meta.license), text) + comment);
}
if (missing.length > 0) {
  console.error(`copyright: no licence named or shipped by ${missing.join(', ')}`);
  process.exit(1);
}
writeFileSync(output, parts.join('\n'));
