// Our 4.0/4.1/4.2 binary writer and reader against the official runtimes: every fixture of the
// suite's generator, written as .skel by morvane_skel_tool, must load in that line's SkeletonBinary
// as the same skeleton data its JSON gives in that line's SkeletonJson, pose alike at the suite's
// sample times, and come back through our reader to the same bytes.
//
//   MORVANE_SKEL_TOOL=build/tests/morvane_skel_tool node --test test/binary-4x.test.mjs
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadBinary, loadedBinary, loadJson, dataDifferences } from '../lib/binary-4x.mjs';
import { loadRuntime, NEW_VERSIONS } from '../lib/runtimes.mjs';
import { Findings, compareSnapshots, sampleTimes } from '../lib/compare-poses.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const tool = process.env.MORVANE_SKEL_TOOL;
if (!tool) throw new Error('set MORVANE_SKEL_TOOL to build/tests/morvane_skel_tool');

let dir;
before(() => {
  dir = mkdtempSync(join(tmpdir(), 'morvane-bin4x-'));
  execFileSync(process.execPath, [join(here, '..', 'generate.mjs'), '--out', join(dir, 'in'), '--random', '3', '--no-check']);
});
after(() => rmSync(dir, { recursive: true, force: true }));

const skelTool = (...args) => execFileSync(tool, args, { stdio: ['ignore', 'pipe', 'pipe'] });

function fixturesOf(version) {
  const from = join(dir, 'in', `v${version}`);
  return readdirSync(from).filter((f) => f.endsWith('.json')).map((f) => {
    const name = f.slice(0, -'.json'.length);
    return { name, json: join(from, f), atlas: readFileSync(join(from, `${name}.atlas`), 'utf8') };
  });
}

// Every animation in every skin, posed from both loads; the first failures, if any.
function poseFailures(runtime, fromJson, fromBinary, root) {
  const f = new Findings();
  for (const skin of [null, ...runtime.skinNames(fromJson).filter((s) => s !== 'default')]) {
    for (const anim of fromJson.data.animations) {
      const times = sampleTimes(root.animations?.[anim.name], anim.duration);
      const options = { animation: anim.name, skin, times, physics: 'update' };
      const a = runtime.pose(fromJson, options), b = runtime.pose(fromBinary, options);
      times.forEach((t, k) => compareSnapshots(a[k], b[k], `${skin ?? 'default'} ${anim.name} t=${t}`, f));
    }
  }
  return Object.entries(f.worst).filter(([kind]) => f.failures[kind] > 0).map(([kind, w]) => `${kind}: ${w.where}`);
}

// One JSON fixture of version: written as .skel, loaded by both official readers, posed, and read
// back by our reader.
async function check(version, { name, json, atlas }) {
  const runtime = await loadRuntime(version);
  const skel = join(dir, `${version}-${name}.skel`);
  skelTool('write', version, json, skel);
  const bytes = readFileSync(skel);
  const text = readFileSync(json, 'utf8');

  const binaryData = await loadBinary(version, bytes, atlas);
  const jsonData = await loadJson(version, text, atlas);
  assert.deepEqual(dataDifferences(jsonData, binaryData), [], `${version} ${name}: skeleton data`);

  const fromJson = runtime.load(text, atlas);
  const fromBinary = await loadedBinary(version, bytes, atlas);
  assert.deepEqual(poseFailures(runtime, fromJson, fromBinary, JSON.parse(text)), [], `${version} ${name}: poses`);

  // Our reader gives a tree our writer turns back into the same bytes, and that tree is the
  // JSON form: its version's JSON reader loads the same data from it.
  const back = join(dir, `${version}-${name}.back.json`);
  const again = join(dir, `${version}-${name}.again.skel`);
  skelTool('read', skel, back);
  skelTool('write', version, back, again);
  assert.ok(bytes.equals(readFileSync(again)), `${version} ${name}: written again from our reading, the bytes differ`);
  assert.deepEqual(dataDifferences(jsonData, await loadJson(version, readFileSync(back, 'utf8'), atlas)), [],
    `${version} ${name}: our reading loaded as JSON`);
}

// Wrapped so the fixtures exist (made in before()) when the cases run.
describe('4.x .skel written by morvane_skel_tool', () => {
  for (const version of NEW_VERSIONS) {
    test(`${version}: each generated fixture loads in SkeletonBinary as its JSON loads, poses alike and reads back`, async () => {
      const fixtures = fixturesOf(version);
      assert.ok(fixtures.length > 0);
      for (const fixture of fixtures) await check(version, fixture);
    });
  }
  // Every member each form holds, hand-written (tests/fixtures/binary), with no atlas.
  for (const version of NEW_VERSIONS) {
    test(`${version}: the hand-written fixture of every member`, async () => {
      const json = join(here, '..', '..', 'fixtures', 'binary', `skel${version.replace('.', '')}.json`);
      await check(version, { name: 'hand-written', json, atlas: null });
    });
  }
});
