#!/usr/bin/env node
// 4.x .skel files rolled back by morvane-cli, in the official runtimes. Every generated 4.x fixture is
// written as a .skel by morvane_skel_tool (its atlas beside it), and the folder is rolled back to
// 3.8 twice: to .skel files (the input's form) and, with --format json, to JSON. Each 3.8 .skel must
// load in @pixi-spine/runtime-3.8's SkeletonBinary as the same skeleton data that its 3.8 JSON twin
// gives in SkeletonJson, and that JSON must pose as the original .skel does in its own 4.x runtime
// (the suite's comparison and tolerance, with the fixture's known losses and the run's warnings).
// The original is posed from the tree our reader reads from the .skel, which must first load in the
// 4.x SkeletonJson as the same data the .skel gives in that line's SkeletonBinary.
//
//   node test/skel-rollback.mjs MORVANE_CLI MORVANE_SKEL_TOOL
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { diffSkeletonData, loadBinary38, loadJson38 } from '../lib/binary-3x.mjs';
import { dataDifferences, loadBinary, loadJson } from '../lib/binary-4x.mjs';
import { compareFiles, warningLines } from '../lib/compare-files.mjs';

const [cli, tool] = process.argv.slice(2);
if (!cli || !tool) {
  console.error('usage: node test/skel-rollback.mjs MORVANE_CLI MORVANE_SKEL_TOOL');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(join(tmpdir(), 'morvane-skelroute-'));
const run = (program, args) => execFileSync(program, args, { stdio: ['ignore', 'pipe', 'pipe'] }).toString();

// morvane-cli's --json records by input.
function records(out) {
  const byInput = new Map();
  for (const line of out.split('\n').filter(Boolean)) {
    const record = JSON.parse(line);
    byInput.set(record.input, record);
  }
  return byInput;
}

let failed = 0, checked = 0;
try {
  const generated = join(work, 'in');
  execFileSync(process.execPath, [join(here, '..', 'generate.mjs'), '--out', generated, '--random', '3'], { stdio: 'ignore' });
  const manifest = JSON.parse(readFileSync(join(generated, 'manifest.json'), 'utf8'));

  // The fixtures as .skel files, each with its atlas beside it, as an editor exports them.
  const skels = join(work, 'skel');
  const files = manifest.files.filter((f) => f.version.startsWith('4.'));
  for (const f of files) {
    const base = join(skels, `v${f.version}`, f.fixture);
    mkdirSync(dirname(base), { recursive: true });
    run(tool, ['write', f.version, join(generated, f.json), `${base}.skel`]);
    copyFileSync(join(generated, f.atlas), `${base}.atlas`);
  }
  const asSkel = join(work, 'out-skel'), asJson = join(work, 'out-json');
  const skelRun = records(run(cli, ['--json', '-q', '--to', '3.8', '-r', '-d', asSkel, skels]));
  const jsonRun = records(run(cli, ['--json', '-q', '--to', '3.8', '--format', 'json', '-r', '-d', asJson, skels]));

  for (const f of files) {
    const name = `v${f.version}/${f.fixture}`;
    const problems = [];
    try {
      const input = join(skels, name + '.skel');
      const skel38 = join(asSkel, name + '38.skel'), json38 = join(asJson, name + '38.json');
      for (const [what, rec, output] of [['.skel', skelRun.get(input), skel38], ['JSON', jsonRun.get(input), json38]]) {
        if (rec?.status !== 'written' || rec.output !== output) problems.push(`${what} run: ${JSON.stringify(rec)}`);
      }
      if (problems.length === 0) {
        const atlas = readFileSync(join(skels, name + '.atlas'), 'utf8');
        const atlas38 = join(asJson, name + '38.atlas');
        if (!existsSync(atlas38)) problems.push('the atlas beside the .skel was not rolled back');
        // The original, as our reader reads it: the same data as the .skel in its own runtime.
        const back = join(work, 'back.json');
        run(tool, ['read', input, back]);
        const original = readFileSync(back, 'utf8');
        const fromSkel = await loadBinary(f.version, readFileSync(input), atlas);
        for (const d of dataDifferences(await loadJson(f.version, original, atlas), fromSkel)) problems.push(`${f.version} .skel against its tree: ${d}`);
        // The 3.8 .skel is the 3.8 JSON's skeleton, but for the hash, which carries our mark.
        const fromBinary = loadBinary38(readFileSync(skel38));
        const fromJson = loadJson38(readFileSync(json38, 'utf8'));
        if (!fromBinary.hash?.startsWith('morvane:')) problems.push(`3.8 .skel's hash is ${fromBinary.hash}, not our mark`);
        fromBinary.hash = fromJson.hash;
        for (const d of diffSkeletonData(fromBinary, fromJson)) problems.push(`3.8 .skel against 3.8 JSON: ${d}`);
        const report = await compareFiles({
          original: { name: input, text: original }, from: f.version,
          output: { name: json38, text: readFileSync(json38, 'utf8') }, to: '3.8',
          atlasOriginal: atlas, atlasOutput: existsSync(atlas38) ? readFileSync(atlas38, 'utf8') : null,
          lost: f.lost ?? {}, warnings: warningLines(JSON.stringify(jsonRun.get(input))),
        });
        if (!report.pass) {
          problems.push(...report.load, ...report.reader.slice(0, 5), ...(report.atlas?.errors ?? []).slice(0, 5));
          for (const [kind, n] of Object.entries(report.failures ?? {})) if (n > 0) problems.push(`poses: ${kind} differs, worst at ${report.kinds[kind].where}`);
          if (problems.length === 0) problems.push('poses differ');
        }
      }
    } catch (e) {
      problems.push(String(e.stderr ?? '').trim() || e.message);
    }
    checked++;
    if (problems.length) failed++;
    console.log(`${problems.length ? 'FAIL' : 'PASS'} ${name}.skel`);
    for (const p of problems.slice(0, 10)) console.log(`  ${p}`);
  }
  if (checked === 0) { console.log('FAIL no 4.x fixtures'); failed++; }
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(`${checked - failed} of ${checked} 4.x .skel files roll back to 3.8 .skel and JSON that load and pose as the original`);
process.exit(failed ? 1 : 0);
