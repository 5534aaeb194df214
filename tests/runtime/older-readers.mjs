#!/usr/bin/env node
// The 3.8-input case of the 3.6 and 3.5 targets: a small 3.8 skeleton of our own with two-colour
// tint, clipping, points, IK stretch and event audio, rolled back with morvane-cli --to 3.6 and
// --to 3.5 and compared pose by pose with the original in pixi-spine's 3.8 port, exactly as the
// suite compares a 4.x fixture (compare-files.mjs): same times, tolerances and checks, IK stretch
// and 3.5's removals measured apart. The 3.5 reader must also refuse the 3.6 output, which still
// holds what 3.5 cannot read.
//
//   node older-readers.mjs MORVANE_CLI
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { compareFiles } from './lib/compare-files.mjs';
import { loadRuntime } from './lib/runtimes.mjs';
import { checkJson3x } from './lib/json-3x.mjs';

const skeleton38 = {
  skeleton: { hash: 'h', spine: '3.8.99' },
  bones: [{ name: 'root' }, { name: 'a', parent: 'root', length: 10 }, { name: 'b', parent: 'a', x: 10, length: 10 }, { name: 't', parent: 'root', x: 25, y: 5 }],
  slots: [{ name: 'tint', bone: 'a', color: 'ff8080ff', dark: '204060' }, { name: 'clip', bone: 'root', attachment: 'c' }, { name: 'pt', bone: 'b', attachment: 'p' }],
  ik: [{ name: 'k', bones: ['a', 'b'], target: 't', stretch: true }],
  skins: [{ name: 'default', attachments: {
    clip: { c: { type: 'clipping', end: 'tint', vertexCount: 3, vertices: [0, 0, 10, 0, 0, 10] } },
    pt: { p: { type: 'point', x: 1, rotation: 30 } },
  } }],
  events: { step: { audio: 'step.ogg', volume: 0.5 } },
  animations: { walk: {
    bones: { a: { rotate: [{ angle: 10, curve: 0.25, c3: 0.75 }, { time: 1, angle: -20 }] }, t: { translate: [{ x: 2 }, { time: 1, x: -3, y: 4 }] } },
    slots: {
      tint: { twoColor: [{ light: 'ffffffff', dark: '000000', curve: 'stepped' }, { time: 0.5, light: '80ff40c0', dark: 'ff0000' }] },
      clip: { attachment: [{ time: 0.5, name: null }, { time: 0.75, name: 'c' }] },
    },
    deform: { default: { clip: { c: [{ vertices: [1, 1] }, { time: 1 }] } } },
    events: [{ time: 0.5, name: 'step' }],
  } },
};

const cli = process.argv[2];
if (!cli) { console.error('usage: node older-readers.mjs MORVANE_CLI'); process.exit(2); }
const work = mkdtempSync(join(tmpdir(), 'morvane-older-'));
const fmt = (e) => (Number.isFinite(e) ? e.toExponential(2) : 'mismatch');
let failed = false;
try {
  const src = join(work, 'tinted.json');
  const original = { name: 'tinted.json', text: JSON.stringify(skeleton38, null, 2) };
  writeFileSync(src, original.text);
  for (const to of ['3.6', '3.5']) {
    execFileSync(cli, ['-q', '--to', to, src], { stdio: ['ignore', 'ignore', 'pipe'] });
    const name = `tinted${to.replace('.', '')}.json`;
    const r = await compareFiles({ original, from: '3.8', output: { name, text: readFileSync(join(work, name), 'utf8') }, to });
    console.log(`${r.pass ? 'PASS' : 'FAIL'} tinted.json (3.8) -> ${name} (${to})`);
    for (const e of [...r.load, ...r.reader]) console.log(`  ${e}`);
    for (const [k, n] of Object.entries(r.failures ?? {})) if (n) console.log(`  !! ${k} worst ${fmt(r.kinds[k].error)} at ${r.kinds[k].where}`);
    if (r.constraintsOff && !r.constraintsOff.pass) console.log('  !! constraints off: not within tolerance');
    for (const [id, v] of Object.entries(r.solver)) console.log(`  ${id}: worst ${v.worst.kind} ${fmt(v.worst.error)} at ${v.worst.where}`);
    for (const [k, v] of Object.entries(r.removed ?? {})) console.log(`  removed for 3.5: ${k} in ${v.poses} poses, worst ${v.worst.kind} ${fmt(v.worst.error)} at ${v.worst.where}`);
    // The fixture holds every removal and IK stretch: a comparison that saw none of them shows nothing.
    const seen = to === '3.5' ? ['twoColorDark', 'clipping', 'point'].every((k) => r.removed?.[k]?.poses > 0) : true;
    if (!seen) console.log('  !! not every removal was met');
    if (!r.pass || !seen || !r.solver['ik-no-stretch']) failed = true;
  }
  // The 3.6 output still holds what 3.5 rejects: the 3.5 reader must refuse it, or the test shows nothing.
  // pixi-spine's port is lenient (it skips clipping attachments and reads two-colour keys as
  // attachment keys), so the JSON check must name what the official 3.5 reader refuses.
  const text36 = readFileSync(join(work, 'tinted36.json'), 'utf8');
  const refused = checkJson3x(JSON.parse(text36), '3.5');
  const named = ['twoColor', 'clipping attachment', 'point attachment'].every((w) => refused.some((e) => e.includes(w)));
  console.log(`${named ? 'PASS' : 'FAIL'} the 3.5 JSON check names the two-colour keys, clipping and point in the 3.6 output`);
  if (!named) failed = true;
  const rt35 = await loadRuntime('3.5');
  try { rt35.load(text36); console.log('FAIL the 3.5 reader took the 3.6 output'); failed = true; } catch (e) { console.log(`PASS the 3.5 reader refuses the 3.6 output (${e.message})`); }
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
