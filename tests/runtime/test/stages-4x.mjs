#!/usr/bin/env node
// The 4.x -> 4.x stages posed in the official runtimes: every 4.2 fixture of the suite's generator
// (the named ones and a few random ones) rolled back to 4.1 by morvane_stage_tool, every 4.1 fixture
// to 4.0, and every 4.2 fixture through both to 4.0; the original posed in its line's spine-core
// and the output in the older one's, every animation in every skin at the
// suite's sample times and tolerance (the suite's comparison, lib/compare-files.mjs). A 4.x -> 4.x
// step changes only what the older line lacks: the output must pose as the original but for the
// losses the fixture holds on purpose, each of which the stage must warn of, and a warning the
// fixture gives no cause for fails too.
//
//   node test/stages-4x.mjs MORVANE_STAGE_TOOL
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { compareFiles } from '../lib/compare-files.mjs';

const [tool] = process.argv.slice(2);
if (!tool) {
  console.error('usage: node test/stages-4x.mjs MORVANE_STAGE_TOOL');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const work = mkdtempSync(join(tmpdir(), 'morvane-stages4x-'));

// The steps: the stages in turn, the input's line and the output's.
const STEPS = [
  { stages: ['to41'], from: '4.2', to: '4.1' },
  { stages: ['to40'], from: '4.1', to: '4.0' },
  { stages: ['to41', 'to40'], from: '4.2', to: '4.0' },
];
// The fixture's losses (lib/fixtures.mjs, held for every older target) that a 4.x -> 4.x step has
// too, with the stage's warning count that must name each (a shorter animation: a named loss).
const LOSSES = { physics: 'physics', inherit: 'inheritTimelines', shorter: null };

// The stage's warnings as the suite's comparison reads them: a shorter animation as the command's
// line for it says so ("is now ... s long", the animation in double quotes).
function warningTexts(warnings) {
  return warnings.named.filter((n) => n.kind === 'shorter').map((n) => `animation "${n.names[0]}" is now shorter: 0 s long`);
}

// The skeleton's text with the IK constraints named held at a mix of 0, setup and keys.
function withoutIk(text, names) {
  const json = JSON.parse(text);
  for (const c of json.ik ?? []) if (names.includes(c.name)) c.mix = 0;
  for (const a of Object.values(json.animations ?? {})) for (const n of names) if (a.ik) delete a.ik[n];
  return JSON.stringify(json);
}

let failed = 0;
try {
  const fixtures = join(work, 'fixtures');
  execFileSync('node', [join(here, '..', 'generate.mjs'), '--out', fixtures, '--versions', '4.1,4.2', '--random', '4'], { stdio: 'ignore' });
  const manifest = JSON.parse(readFileSync(join(fixtures, 'manifest.json'), 'utf8'));
  for (const step of STEPS) {
    for (const file of manifest.files.filter((f) => f.version === step.from)) {
      const src = join(fixtures, file.json);
      let out = src;
      const where = `${file.json} ${step.from} -> ${step.to}`;
      const warnings = { named: [] };
      try {
        for (const stage of step.stages) {
          const next = src.replace(/\.json$/, `-${step.stages.slice(0, step.stages.indexOf(stage) + 1).join('-')}.json`);
          const given = JSON.parse(execFileSync(tool, [stage, out, next], { encoding: 'utf8' }));
          for (const [k, v] of Object.entries(given)) {
            if (k === 'named') warnings.named.push(...v);
            else warnings[k] = (warnings[k] ?? 0) + v;
          }
          out = next;
        }
      } catch (e) {
        console.log(`FAIL ${where}: the stage refused it: ${e.stderr ?? e.message}`);
        failed++;
        continue;
      }
      const held = Object.keys(LOSSES).filter((k) => (file.lost[k] ?? []).length > 0);
      const problems = [];
      for (const [kind, count] of Object.entries(LOSSES)) {
        if (count === null) continue;
        const given = warnings[count] ?? 0;
        if (held.includes(kind) && given === 0) problems.push(`holds ${kind}, no ${count} warning`);
        if (!held.includes(kind) && given > 0) problems.push(`${count} ${given} warned, but the fixture holds no ${kind}`);
      }
      for (const count of ['localRotationWrap', 'scaleYOnlyMix'])
        if (warnings[count]) problems.push(`${count} ${warnings[count]} warned`);
      const compare = (originalText, outputText) => compareFiles({
        original: { name: src, text: originalText }, from: step.from,
        output: { name: out, text: outputText }, to: step.to,
        lost: Object.fromEntries(held.map((k) => [k, [step.to]])), warnings: warningTexts(warnings),
      });
      const originalText = readFileSync(src, 'utf8'), outputText = readFileSync(out, 'utf8');
      let report = await compare(originalText, outputText);
      // An IK constraint a warning names as inverting a matrix near singular (4.0 divides where
      // 4.1 takes the inverse as 0) may differ: with it left out of both, the rest must not.
      const nearSingular = warnings.named.filter((n) => n.kind === 'ikNearSingular').map((n) => n.names[0]);
      if (!report.pass && nearSingular.length) {
        report = await compare(withoutIk(originalText, nearSingular), withoutIk(outputText, nearSingular));
        if (report.pass) held.push(`ik near singular: ${nearSingular.join(', ')}`);
      }
      if (!report.pass) problems.push(`poses differ: ${JSON.stringify({ load: report.load, unwarned: report.unwarned, failures: report.failures, kinds: report.kinds, off: report.constraintsOff })}`.slice(0, 1500));
      if (problems.length) {
        failed++;
        console.log(`FAIL ${where}: ${problems.join('; ')}`);
      } else {
        console.log(`ok   ${where}${held.length ? ` (held: ${held.join(', ')})` : ''}`);
      }
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
