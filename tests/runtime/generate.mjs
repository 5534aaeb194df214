#!/usr/bin/env node
// Writes our own Spine 4.0/4.1/4.2 fixtures (skeleton JSON + 4.x atlas, as the editor exports them)
// and a manifest of what each holds; every file is loaded in its own runtime before it counts.
//
//   node generate.mjs --out DIR [--seed N] [--versions 4.0,4.1,4.2] [--random N] [--only a,b]
//   node generate.mjs --out DIR --large MB      one realistic 4.2 file of about MB megabytes
//   node generate.mjs --out DIR --folder N      N files of realistic sizes, for the benchmark
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { FIXTURES } from './lib/fixtures.mjs';
import { randomModel } from './lib/random-model.mjs';
import { rngFrom } from './lib/model.mjs';
import { toVersion, formatJson, imagesOf, writeAtlas } from './lib/export-form.mjs';
import { loadRuntime, NEW_VERSIONS } from './lib/runtimes.mjs';

const { values: opts } = parseArgs({
  options: {
    out: { type: 'string' }, seed: { type: 'string', default: '1' }, versions: { type: 'string', default: NEW_VERSIONS.join(',') },
    random: { type: 'string', default: '3' }, only: { type: 'string' }, large: { type: 'string' }, folder: { type: 'string' },
    'no-check': { type: 'boolean', default: false },
  },
});
if (!opts.out) {
  console.error('usage: node generate.mjs --out DIR [--seed N] [--versions 4.0,4.1,4.2] [--random N] [--large MB] [--folder N]');
  process.exit(2);
}
const seed = Number(opts.seed);
const versions = opts.versions.split(',').map((v) => v.trim());
for (const v of versions) if (!NEW_VERSIONS.includes(v)) { console.error(`unknown version ${v}`); process.exit(2); }

// A stable number per name, so that each fixture is the same model in every version.
function seedFor(name) {
  let h = seed * 2654435761;
  for (const c of name) h = Math.imul(h ^ c.charCodeAt(0), 16777619);
  return h >>> 0;
}

async function check(version, json, atlas, where) {
  if (opts['no-check']) return;
  const runtime = await loadRuntime(version);
  try {
    runtime.load(json, atlas);
  } catch (e) {
    throw new Error(`${where} does not load in spine-core ${version}: ${e.message}`);
  }
}

async function writeSkeleton(dir, name, version, model, rng, atlasOptions = {}) {
  mkdirSync(dir, { recursive: true });
  const json = formatJson(toVersion(model, version));
  const atlas = writeAtlas(name, imagesOf(model), rng, atlasOptions);
  writeFileSync(join(dir, `${name}.json`), json);
  writeFileSync(join(dir, `${name}.atlas`), atlas);
  await check(version, json, atlas, join(dir, `${name}.json`));
  return json.length;
}

// Grows a random model's animation count until its JSON is about `bytes` long.
function sizedModel(rng, version, bytes, physics) {
  const shape = { bones: 40, slots: 30, timelines: 30, keys: 10, physics };
  if (bytes > 2e6) Object.assign(shape, { bones: 160, slots: 120, timelines: 60, keys: 14 });
  else if (bytes < 60e3) Object.assign(shape, { bones: 12, slots: 8, timelines: 8, keys: 6 });
  const state = rng();
  const trial = randomModel(rngFrom(Math.floor(state * 2 ** 32)), version, { ...shape, animations: 3 });
  const per = JSON.stringify(trial).length / 3;
  const animations = Math.max(1, Math.round(bytes / per));
  return randomModel(rngFrom(Math.floor(state * 2 ** 32)), version, { ...shape, animations });
}

const manifest = { seed, files: [] };
const out = opts.out;
mkdirSync(out, { recursive: true });

if (opts.large) {
  const rng = rngFrom(seedFor('large'));
  const model = sizedModel(rng, '4.2', Number(opts.large) * 1e6, true);
  const size = await writeSkeleton(out, 'large', '4.2', model, rng, { pageSize: 2048, scale: 0.5 });
  console.log(`large.json: ${(size / 1e6).toFixed(1)} MB`);
} else if (opts.folder) {
  const rng = rngFrom(seedFor('folder'));
  const count = Number(opts.folder);
  let total = 0;
  for (let i = 0; i < count; i++) {
    // Sizes spread evenly on a log scale from 5 KB to 1.5 MB, as a real project's exports are.
    const bytes = 5e3 * Math.exp(rng() * Math.log(300));
    const version = NEW_VERSIONS[Math.floor(rng() * 3)];
    const model = sizedModel(rng, version, bytes, version === '4.2' && rng() < 0.3);
    total += await writeSkeleton(out, `skeleton-${String(i + 1).padStart(3, '0')}`, version, model, rng, { pageSize: 1024 });
  }
  console.log(`${count} files, ${(total / 1e6).toFixed(1)} MB of JSON`);
} else {
  const only = opts.only ? new Set(opts.only.split(',')) : null;
  const randoms = Array.from({ length: Number(opts.random) }, (_, i) => `random-${seed + i}`);
  for (const version of versions) {
    const dir = join(out, `v${version}`);
    for (const f of FIXTURES) {
      if (Number(version) < Number(f.since) || (only && !only.has(f.name))) continue;
      const rng = rngFrom(seedFor(f.name));
      const { model } = f.build(rng);
      await writeSkeleton(dir, f.name, version, model, rng);
      manifest.files.push({ fixture: f.name, version, json: `v${version}/${f.name}.json`, atlas: `v${version}/${f.name}.atlas`, lost: f.lost ?? {} });
    }
    for (const name of randoms) {
      if (only && !only.has(name) && !only.has('random')) continue;
      const rng = rngFrom(seedFor(name));
      const model = randomModel(rng, version);
      await writeSkeleton(dir, name, version, model, rng);
      manifest.files.push({ fixture: name, version, json: `v${version}/${name}.json`, atlas: `v${version}/${name}.atlas`, lost: {} });
    }
  }
  writeFileSync(join(out, 'manifest.json'), `${JSON.stringify(manifest, null, 2)}\n`);
  console.log(`${manifest.files.length} fixtures in ${out}`);
}
