#!/usr/bin/env node
// Builds the application's resource folder from the npm packages pinned in assets/package-lock.json
// and the project's own artwork:
//   images/<code>.png    flags (flag-icons, 4x3, rendered with rsvg-convert; "uk" is the "gb" flag)
//   images/<name>.svg    the project's artwork (assets/images)
//   images/<name>.png    that artwork rendered with rsvg-convert at the size the application shows
//   images/<name>@2x.png it (the artwork size below), and at twice that size for 2x screens
//   images/<name>@<n>px.png  and at n x n pixels, for the smaller frames it is shown in
//   symbols/<name>.svg   symbols by their system symbol names (@tabler/icons, currentColor kept)
//   colors/<name>        the project's colours ("#rrggbb")
//   icons/korvane.svg    the application icon
//   icons/korvane-<n>.png  it rendered at n x n pixels (the window icon, without the SVG icon engine)
//   map/land.bin         the world's land at 1:110m (world-atlas), projected to Web Mercator map points
//
// Usage: node build-assets.mjs <output folder> <manifest> [<artwork size>]
// The manifest lists the resource paths to make, one a line (images/de.png, symbols/eye.fill.svg,
// colors/rightBarColor, map/land.bin, ...); exactly those are made, and a path without a source
// fails the build with its name. Files that did not change keep their time stamps, so rcc only
// reruns when something did.

import { execFile } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
const assetsDir = path.resolve(here, '..');
const modules = path.join(assetsDir, 'node_modules');
const require = createRequire(path.join(modules, 'index.js'));

const [out, manifestFile, artworkSizeArg] = process.argv.slice(2);
if (!out || !manifestFile) {
  console.error('usage: build-assets.mjs <output folder> <manifest> [<artwork size>]');
  process.exit(2);
}
// The side, in device-independent pixels, the application renders its square artwork at.
const ARTWORK_SIZE = Number(artworkSizeArg || 512);
if (!Number.isInteger(ARTWORK_SIZE) || ARTWORK_SIZE <= 0) {
  console.error(`build-assets: bad artwork size "${artworkSizeArg}"`);
  process.exit(2);
}
const manifest = fs.readFileSync(manifestFile, 'utf8').split('\n').map((l) => l.trim()).filter(Boolean);

function fail(message) {
  console.error(`build-assets: ${message}`);
  process.exit(1);
}

// Writes `data` unless the file already holds exactly that.
function writeIfChanged(file, data) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const bytes = Buffer.isBuffer(data) ? data : Buffer.from(data, 'utf8');
  if (fs.existsSync(file) && fs.readFileSync(file).equals(bytes)) return;
  fs.writeFileSync(file, bytes);
}

function need(file, what) {
  if (!fs.existsSync(file)) fail(`missing ${what}: ${file} (run "npm ci --prefix assets")`);
  return file;
}

// ---- Flags ---------------------------------------------------------------------------------------

// Flags are the 4x3 drawings of flag-icons, rendered to PNG (QtSvg draws several of them wrong);
// "uk" is the "gb" flag.
const FLAG_WIDTH = 128;
const FLAG_HEIGHT = 96;

async function buildFlags(codes) {
  const flagDir = need(path.join(modules, 'flag-icons', 'flags', '4x3'), 'flag-icons');
  const source = (code) => path.join(flagDir, `${code === 'uk' ? 'gb' : code}.svg`);
  for (const code of codes) {
    if (!fs.existsSync(source(code))) fail(`missing asset images/${code}.png: flag-icons has no flag "${code}"`);
  }
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-flags-'));
  try {
    let next = 0;
    const worker = async () => {
      while (next < codes.length) {
        const code = codes[next++];
        const png = path.join(tmp, `${code}.png`);
        try {
          await run('rsvg-convert', ['-w', String(FLAG_WIDTH), '-h', String(FLAG_HEIGHT), '-o', png, source(code)]);
        } catch (e) {
          fail(`rsvg-convert failed on ${source(code)}: ${e.stderr || e.message}`);
        }
        writeIfChanged(path.join(out, 'images', `${code}.png`), fs.readFileSync(png));
      }
    };
    // At most four converters at once: the build shares the machine.
    await Promise.all(Array.from({ length: Math.min(4, os.cpus().length) }, worker));
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

// ---- Symbols -------------------------------------------------------------------------------------

const tabler = path.join(modules, '@tabler', 'icons', 'icons');
const outline = (name) => need(path.join(tabler, 'outline', `${name}.svg`), '@tabler/icons');
const filled = (name) => need(path.join(tabler, 'filled', `${name}.svg`), '@tabler/icons');

// The inner markup of a tabler icon: its drawing elements without the empty bounding-box path.
function innerMarkup(file) {
  const svg = fs.readFileSync(file, 'utf8');
  const body = svg.slice(svg.indexOf('>', svg.indexOf('<svg')) + 1, svg.lastIndexOf('</svg>'));
  return body.replace(/<path stroke="none" d="M0 0h24v24H0z" fill="none"\s*\/>/, '').trim();
}

function svgDocument(attributes, body) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" ${attributes}>\n${body}\n</svg>\n`;
}

const SYMBOLS = {
  'arrow.right': () => fs.readFileSync(outline('arrow-right'), 'utf8'),
  'eye.fill': () => fs.readFileSync(filled('eye'), 'utf8'),
  // The icon set has no filled crossed-out eye: the filled eye with a slash, set off from the eye
  // by a gap in the field's white.
  'eye.slash.fill': () => svgDocument('fill="currentColor"', [
    innerMarkup(filled('eye')),
    '<path d="M3.5 3.5l17 17" fill="none" stroke="#ffffff" stroke-width="4.5" stroke-linecap="round"/>',
    '<path d="M3.5 3.5l17 17" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>',
  ].join('\n')),
  magnifyingglass: () => fs.readFileSync(outline('search'), 'utf8'),
  'xmark.circle.fill': () => fs.readFileSync(filled('circle-x'), 'utf8'),
  // No filled person-in-circle in the set: a disc with the head and shoulders cut out (even-odd).
  'person.crop.circle.fill': () => svgDocument('fill="currentColor" fill-rule="evenodd"',
    '<path d="M12 2a10 10 0 1 1 0 20a10 10 0 1 1 0 -20z'
    + 'M12 6.2a3.6 3.6 0 1 0 0 7.2a3.6 3.6 0 1 0 0 -7.2z'
    + 'M5.6 19.7c1.3 -2.4 3.6 -3.9 6.4 -3.9s5.1 1.5 6.4 3.9a10 10 0 0 1 -12.8 0z"/>'),
  gearshape: () => fs.readFileSync(outline('settings'), 'utf8'),
  cart: () => fs.readFileSync(outline('shopping-cart'), 'utf8'),
  envelope: () => fs.readFileSync(outline('mail'), 'utf8'),
  'rectangle.portrait.and.arrow.right': () => fs.readFileSync(outline('logout'), 'utf8'),
  'rectangle.and.pencil.and.ellipsis.rtl': () => fs.readFileSync(outline('forms'), 'utf8'),
};

function buildSymbols(names) {
  for (const name of names) {
    const make = SYMBOLS[name];
    if (!make) fail(`missing asset symbols/${name}.svg: no icon is chosen for that symbol name`);
    const svg = make();
    if (!svg.includes('currentColor')) fail(`symbol ${name} has no currentColor to tint`);
    writeIfChanged(path.join(out, 'symbols', `${name}.svg`), svg);
  }
}

// ---- The project's own artwork -------------------------------------------------------------------

// images/*.svg, colors/* and icons/* are files of the project under assets/.
function copyOwn(entry) {
  const from = path.join(assetsDir, entry);
  if (!fs.existsSync(from)) fail(`missing asset ${entry}: no file assets/${entry}`);
  writeIfChanged(path.join(out, entry), fs.readFileSync(from));
}

// The artwork as PNG, so that the application decodes a ready image instead of rendering the
// vector drawing at start-up: images/<name>.png at the artwork size, images/<name>@2x.png at twice it.
async function buildArtworkImages(entries) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-artwork-'));
  try {
    await Promise.all(entries.map(async ({ entry, source, side: fixedSide, scale }) => {
      const side = String(fixedSide || ARTWORK_SIZE * scale);
      const png = path.join(tmp, entry.replaceAll('/', '_'));
      try {
        await run('rsvg-convert', ['-w', side, '-h', side, '-o', png, source]);
      } catch (e) {
        fail(`rsvg-convert failed on ${source}: ${e.stderr || e.message}`);
      }
      writeIfChanged(path.join(out, entry), fs.readFileSync(png));
    }));
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

// ---- The world's land ----------------------------------------------------------------------------

// Map points as MapKit defines them: the Web Mercator world is a square 2^28 points wide, x grows
// eastwards from the 180th meridian, y southwards from the top (latitude about 85.05 degrees).
const WORLD = 2 ** 28;

async function buildLand() {
  const topojson = require('topojson-client');
  const { geoMercator, geoPath } = await import(path.join(modules, 'd3-geo', 'dist', 'd3-geo.mjs'));
  const atlas = JSON.parse(fs.readFileSync(need(path.join(modules, 'world-atlas', 'land-110m.json'), 'world-atlas'), 'utf8'));
  const land = topojson.feature(atlas, atlas.objects.land);

  // d3's Mercator cuts shapes at the 180th meridian and clips them to the world square; no
  // resampling (precision 0): Mercator maps the outline's straight segments well enough at 1:110m.
  const projection = geoMercator().scale(WORLD / (2 * Math.PI)).translate([WORLD / 2, WORLD / 2]).precision(0);
  const rings = [];
  let ring = null;
  const context = {
    moveTo(x, y) { ring = [[x, y]]; rings.push(ring); },
    lineTo(x, y) { ring.push([x, y]); },
    closePath() { ring = null; },
    arc() { fail('unexpected arc in the land outline'); },
  };
  geoPath(projection, context)(land);

  const kept = rings.filter((r) => r.length >= 3);
  const points = kept.reduce((n, r) => n + r.length, 0);
  // Little-endian: "KLND", version 1, ring count, then per ring its point count and (x, y) doubles.
  const buffer = Buffer.alloc(12 + kept.length * 4 + points * 16);
  let at = buffer.write('KLND', 0, 'latin1');
  at = buffer.writeUInt32LE(1, at);
  at = buffer.writeUInt32LE(kept.length, at);
  for (const r of kept) {
    at = buffer.writeUInt32LE(r.length, at);
    for (const [x, y] of r) {
      if (!(x >= 0 && x <= WORLD && y >= 0 && y <= WORLD)) fail(`land point outside the world: ${x}, ${y}`);
      at = buffer.writeDoubleLE(x, at);
      at = buffer.writeDoubleLE(y, at);
    }
  }
  writeIfChanged(path.join(out, 'map', 'land.bin'), buffer);
}

// ---- Main ----------------------------------------------------------------------------------------

fs.mkdirSync(out, { recursive: true });
const flags = [];
const symbols = [];
const artworkImages = [];
for (const entry of manifest) {
  let m;
  if ((m = /^images\/([^/@]+?)(@2x|@([0-9]+)px)?\.png$/.exec(entry)) && fs.existsSync(path.join(assetsDir, 'images', `${m[1]}.svg`))) {
    const side = m[3] ? Number(m[3]) : undefined;
    artworkImages.push({ entry, source: path.join(assetsDir, 'images', `${m[1]}.svg`), side, scale: m[2] === '@2x' ? 2 : 1 });
  } else if ((m = /^icons\/([^/]+)-([0-9]+)\.png$/.exec(entry))) {
    const source = path.join(assetsDir, 'icons', `${m[1]}.svg`);
    if (!fs.existsSync(source)) fail(`missing asset ${entry}: no file assets/icons/${m[1]}.svg`);
    artworkImages.push({ entry, source, side: Number(m[2]) });
  } else if ((m = /^images\/([a-z]{2}(-[a-z]{3})?)\.png$/.exec(entry))) flags.push(m[1]);
  else if ((m = /^symbols\/(.+)\.svg$/.exec(entry))) symbols.push(m[1]);
  else if (/^(images\/[^/]+\.svg|colors\/[^/]+|icons\/[^/]+)$/.test(entry)) copyOwn(entry);
  else if (entry === 'map/land.bin') await buildLand();
  else fail(`missing asset ${entry}: no rule makes it`);
}
buildSymbols(symbols);
await buildArtworkImages(artworkImages);
await buildFlags(flags);

const absent = manifest.filter((entry) => !fs.existsSync(path.join(out, entry)));
if (absent.length) fail(`missing asset ${absent.join(', ')}`);
console.log(`build-assets: ${manifest.length} resources (${flags.length} flags, ${symbols.length} symbols, ${artworkImages.length} artwork images)`);
