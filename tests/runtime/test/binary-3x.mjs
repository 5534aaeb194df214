#!/usr/bin/env node
// Our 3.8 .skel files in pixi-spine's port of the official 3.8 binary reader. Each 3.8 skeleton (our
// hand-written binary fixture, and the suite's generated 4.x fixtures rolled back to 3.8 by
// morvane-cli) is written as a .skel by morvane_skel_tool and must load in SkeletonBinary as the same
// skeleton data that SkeletonJson gives for the JSON; and that .skel read back into JSON by the tool
// must load in SkeletonJson as that same data again.
//
//   node test/binary-3x.mjs MORVANE_CLI MORVANE_SKEL_TOOL
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { diffSkeletonData, loadBinary38, loadJson38 } from '../lib/binary-3x.mjs';

const [cli, tool] = process.argv.slice(2);
if (!cli || !tool) {
  console.error('usage: node test/binary-3x.mjs MORVANE_CLI MORVANE_SKEL_TOOL');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const fixtures = join(here, '..', '..', 'fixtures', 'binary');
const work = mkdtempSync(join(tmpdir(), 'morvane-bin3x-'));

function jsonFiles(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...jsonFiles(path));
    else if (name.endsWith('.json') && name !== 'manifest.json') out.push(path);
  }
  return out.sort();
}

let failed = 0, checked = 0;
function check(name, jsonPath) {
  const problems = [];
  const skel = join(work, 'out.skel'), back = join(work, 'back.json');
  try {
    execFileSync(tool, ['write', '3.8', jsonPath, skel], { stdio: ['ignore', 'ignore', 'pipe'] });
    const fromJson = loadJson38(readFileSync(jsonPath, 'utf8'));
    const fromBinary = loadBinary38(readFileSync(skel));
    for (const d of diffSkeletonData(fromBinary, fromJson)) problems.push(`binary against JSON: ${d}`);
    execFileSync(tool, ['read', skel, back], { stdio: ['ignore', 'ignore', 'pipe'] });
    for (const d of diffSkeletonData(fromBinary, loadJson38(readFileSync(back, 'utf8')))) problems.push(`binary against its tree: ${d}`);
  } catch (e) {
    problems.push(String(e.stderr ?? '').trim() || e.message);
  }
  checked++;
  if (problems.length) failed++;
  console.log(`${problems.length ? 'FAIL' : 'PASS'} ${name}`);
  for (const p of problems.slice(0, 10)) console.log(`  ${p}`);
}

try {
  for (const file of readdirSync(fixtures).filter((f) => f.endsWith('38.json')).sort()) check(`fixtures/binary/${file}`, join(fixtures, file));

  const generated = join(work, 'generated'), rolled = join(work, 'rolled');
  execFileSync(process.execPath, [join(here, '..', 'generate.mjs'), '--out', generated, '--random', '6'], { stdio: 'ignore' });
  execFileSync(cli, ['-q', '--to', '3.8', '-r', '-d', rolled, generated], { stdio: ['ignore', 'ignore', 'pipe'] });
  const outputs = jsonFiles(rolled);
  if (outputs.length === 0) { console.log('FAIL no rolled-back fixtures'); failed++; }
  for (const file of outputs) check(relative(rolled, file), file);
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(`${checked - failed} of ${checked} skeletons load alike from .skel and JSON`);
process.exit(failed ? 1 : 0);
