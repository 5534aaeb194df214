#!/usr/bin/env node
// Our 3.8 .skel files in pixi-spine's port of the official 3.8 binary reader. Each 3.8 skeleton (our
// hand-written binary fixture, and the suite's generated 4.x fixtures rolled back to 3.8 by
// morvane-cli) is written as a .skel by morvane_skel_tool and must load in SkeletonBinary as the same
// skeleton data that SkeletonJson gives for the JSON; and that .skel read back into JSON by the tool
// must load in SkeletonJson as that same data again (a tree the suite's check of what the 3.x C and
// C++ readers need finds nothing wrong with), and pose alike (the suite's posing and pose
// comparison, every animation in every skin at the suite's sample times). With no 3.7 binary reader to load them in, the
// 3.7 ones (the same, rolled back to 3.7) are written as .skel and read back, and the tree read must
// load in the 3.7 JSON reader as the same data as the JSON written.
//
//   node test/binary-3x.mjs MORVANE_CLI MORVANE_SKEL_TOOL
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { diffSkeletonData, loadBinary38, loadJson37, loadJson38 } from '../lib/binary-3x.mjs';
import { Findings, compareSnapshots, sampleTimes } from '../lib/compare-poses.mjs';
import { checkJson3x } from '../lib/json-3x.mjs';
import { loadRuntime } from '../lib/runtimes.mjs';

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
    else if (name.endsWith('.json') && !name.startsWith('manifest')) out.push(path);
  }
  return out.sort();
}

const runtime38 = await loadRuntime('3.8');

// The binary data posed against the JSON's as the suite poses a skeleton: the differences found.
function poseProblems(fromBinary, json) {
  const loaded = runtime38.load(json);
  // As the suite's loader does for JSON: pixi-spine never computes a region's corner offsets.
  for (const skin of fromBinary.skins)
    for (const entry of skin.getAttachments())
      if (entry.attachment instanceof runtime38.rt.RegionAttachment) entry.attachment.updateOffset();
  const root = JSON.parse(json);
  const f = new Findings();
  for (const animation of runtime38.animationNames(loaded)) {
    const times = sampleTimes(root.animations?.[animation], loaded.data.findAnimation(animation).duration);
    for (const skin of runtime38.skinNames(loaded)) {
      const want = runtime38.pose(loaded, { animation, skin, times });
      const got = runtime38.pose({ data: fromBinary }, { animation, skin, times });
      want.forEach((w, i) => compareSnapshots(w, got[i], `${animation} (${skin}) at ${times[i]}`, f));
    }
  }
  return Object.entries(f.failures).filter(([, n]) => n > 0).map(([kind]) => `poses: ${kind} differs, worst at ${f.worst[kind].where}`);
}

let failed = 0, checked = 0;
function check(name, jsonPath, version) {
  const problems = [];
  const skel = join(work, 'out.skel'), back = join(work, 'back.json');
  try {
    execFileSync(tool, ['write', version, jsonPath, skel], { stdio: ['ignore', 'ignore', 'pipe'] });
    execFileSync(tool, ['read', skel, back], { stdio: ['ignore', 'ignore', 'pipe'] });
    // The tree read is one the 3.x C and C++ readers take too.
    for (const e of checkJson3x(JSON.parse(readFileSync(back, 'utf8')), version)) problems.push(`tree read: ${e}`);
    if (version === '3.8') {
      const fromJson = loadJson38(readFileSync(jsonPath, 'utf8'));
      const fromBinary = loadBinary38(readFileSync(skel));
      for (const d of diffSkeletonData(fromBinary, fromJson)) problems.push(`binary against JSON: ${d}`);
      for (const d of diffSkeletonData(fromBinary, loadJson38(readFileSync(back, 'utf8')))) problems.push(`binary against its tree: ${d}`);
      problems.push(...poseProblems(fromBinary, readFileSync(jsonPath, 'utf8')));
    } else {
      const fromJson = loadJson37(readFileSync(jsonPath, 'utf8'));
      // A 3.7 file states a 3.7 version, where the rollback's JSON may still state the 3.8 one.
      if (!fromJson.version?.startsWith('3.7.')) fromJson.version = '3.7.94';
      for (const d of diffSkeletonData(loadJson37(readFileSync(back, 'utf8')), fromJson)) problems.push(`tree read against JSON: ${d}`);
    }
  } catch (e) {
    problems.push(String(e.stderr ?? '').trim() || e.message);
  }
  checked++;
  if (problems.length) failed++;
  console.log(`${problems.length ? 'FAIL' : 'PASS'} ${name}`);
  for (const p of problems.slice(0, 10)) console.log(`  ${p}`);
}

try {
  for (const version of ['3.8', '3.7']) {
    const suffix = `${version.replace('.', '')}.json`;
    for (const file of readdirSync(fixtures).filter((f) => f.endsWith(suffix)).sort()) check(`fixtures/binary/${file}`, join(fixtures, file), version);
  }

  const generated = join(work, 'generated');
  execFileSync(process.execPath, [join(here, '..', 'generate.mjs'), '--out', generated, '--random', '6'], { stdio: 'ignore' });
  for (const version of ['3.8', '3.7']) {
    const rolled = join(work, `rolled-${version}`);
    execFileSync(cli, ['-q', '--to', version, '-r', '-d', rolled, generated], { stdio: ['ignore', 'ignore', 'pipe'] });
    const outputs = jsonFiles(rolled);
    if (outputs.length === 0) { console.log(`FAIL no fixtures rolled back to ${version}`); failed++; }
    for (const file of outputs) check(`${relative(rolled, file)} (${version})`, file, version);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(`${checked - failed} of ${checked} skeletons load alike from .skel and from JSON`);
process.exit(failed ? 1 : 0);
