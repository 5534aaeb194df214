#!/usr/bin/env node
// Reads the per-file reports compare.mjs wrote into a folder and prints one table; with
// --markdown FILE also writes the report: per version and target the worst error of each kind,
// with the constraints off too, what the lost kinds cost, what the solver differences do and what
// the rollback's warnings allowed.
// Exit 1 when any failed.
//
//   node summarize.mjs REPORTS_DIR [--markdown FILE]
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { KINDS, TOLERANCE } from './lib/compare-poses.mjs';
import { SOLVER_DIFFERENCES } from './lib/solver-differences.mjs';

// Why a warned difference remains, per kind.
const WHY = {
  'constraint-order': 'the later constraint now comes first, exact while its mixes are 0; the warning names the animations (or the setup pose) where they are not',
  'ik-stretch-offset': 'while stretching, 4.x leaves out the child\'s y offset and 3.x keeps it: no data carries that rule',
  shorter: 'the animation held only keys the older form drops (physics), so nothing is left to keep its length',
};

const args = process.argv.slice(2);
const dir = args[0];
const mdIndex = args.indexOf('--markdown');
const mdFile = mdIndex >= 0 ? args[mdIndex + 1] : null;
if (!dir || (mdIndex >= 0 && !mdFile)) {
  console.error('usage: node summarize.mjs REPORTS_DIR [--markdown FILE]');
  process.exit(2);
}

const revive = (k, v) => (v === 'Infinity' ? Infinity : v);
const reports = readdirSync(dir).filter((f) => f.endsWith('.json')).sort()
  .map((f) => JSON.parse(readFileSync(join(dir, f), 'utf8'), revive));

const SHOWN = ['bonePosition', 'boneMatrix', 'color', 'attachment', 'drawOrder', 'vertices'];
const short = { bonePosition: 'position', boneMatrix: 'matrix', color: 'colour', attachment: 'image', drawOrder: 'order', vertices: 'vertices', events: 'events', structure: 'structure' };
const fmtError = (e) => (!Number.isFinite(e) ? 'MISMATCH' : e === 0 ? '0' : e.toExponential(1));
const fmt = (w) => (!w ? '-' : fmtError(w.error));
const name = (r) => r.original.split('/').slice(-2).join('/');
const pairOf = (r) => `${r.from} -> ${r.to}`;

const rows = reports.map((r) => {
  const notes = [];
  if (r.rollback) notes.push(`rollback: ${r.rollback}`);
  if (r.load?.length) notes.push(`load: ${r.load[0]}`);
  if (r.reader?.length) notes.push(`${r.reader.length} reader findings, first: ${r.reader[0]}`);
  if (r.atlas?.errors?.length) notes.push(`${r.atlas.errors.length} atlas findings, first: ${r.atlas.errors[0]}`);
  if (r.atlasMissing) notes.push('no atlas written');
  for (const k of KINDS) if (r.constraintsOff?.failures?.[k]) notes.push(`constraints off: ${k} ${fmt(r.constraintsOff.kinds[k])} at ${r.constraintsOff.kinds[k].where}`);
  for (const k of KINDS) if (r.failures?.[k]) notes.push(`${k} ${fmt(r.kinds[k])} at ${r.kinds[k].where}`);
  for (const [k, v] of Object.entries(r.lost ?? {})) notes.push(`lost ${k}: ${fmt(v.worst)} ${v.worst?.kind} at ${v.worst?.where}`);
  for (const [k, v] of Object.entries(r.removed ?? {})) notes.push(`removed for 3.5: ${k} in ${v.poses} poses, worst ${v.worst.kind} ${fmt(v.worst)} at ${v.worst.where}`);
  for (const [k, v] of Object.entries(r.solver ?? {})) notes.push(`solver difference ${k}: ${fmt(v.worst)} ${v.worst?.kind} at ${v.worst?.where}`);
  for (const [k, v] of Object.entries(r.warned ?? {})) notes.push(`warned ${k}: ${fmt(v.worst)} ${v.worst?.kind} at ${v.worst?.where}`);
  for (const e of r.unwarned ?? []) notes.push(e);
  if (r.physicsEffect != null) notes.push(`physics moves bones by up to ${r.physicsEffect.toFixed(3)}`);
  return { r, cells: [name(r), r.from, r.to, r.pass ? 'pass' : 'FAIL', ...SHOWN.map((k) => fmt(r.kinds?.[k]))], notes };
});

const header = ['fixture', 'from', 'to', 'result', ...SHOWN.map((k) => short[k])];
const widths = header.map((h, i) => Math.max(h.length, ...rows.map((x) => String(x.cells[i]).length)));
const line = (cells) => cells.map((c, i) => String(c).padEnd(widths[i])).join('  ');
console.log(line(header));
for (const x of rows) {
  console.log(line(x.cells));
  if (!x.r.pass || ['lost', 'solver', 'removed', 'warned'].some((k) => Object.keys(x.r[k] ?? {}).length)) for (const n of x.notes) console.log(`    ${n}`);
}
const failed = rows.filter((x) => !x.r.pass).length;
console.log(`\n${rows.length - failed} passed, ${failed} failed`);

if (mdFile) writeFileSync(mdFile, markdown());
process.exit(failed ? 1 : 0);

function markdown() {
  const pairs = [...new Set(reports.filter((r) => r.kinds).map(pairOf))].sort();
  const holdsLoss = (r) => Object.keys(r.lost ?? {}).length > 0;
  const better = (a, b) => !a || b.score > a.score || (b.score === a.score && b.error > a.error);

  // Per pair and kind, the worst error of the given findings over the files holding no loss.
  const worstTable = (pick) => {
    const worst = new Map();
    for (const r of reports) {
      if (holdsLoss(r) || !pick(r)) continue;
      for (const k of KINDS) {
        const w = pick(r)[k], key = `${pairOf(r)} ${k}`;
        if (w && better(worst.get(key), w)) worst.set(key, { ...w, file: name(r) });
      }
    }
    const table = [
      `| from -> to | ${KINDS.map((k) => short[k]).join(' | ')} |`,
      `|---|${KINDS.map(() => '---').join('|')}|`,
      ...pairs.map((p) => `| ${p} | ${KINDS.map((k) => { const w = worst.get(`${p} ${k}`); return `${fmt(w)}${w && w.score > 1 ? ' (!)' : ''}`; }).join(' | ')} |`),
    ];
    const where = [];
    for (const p of pairs) {
      let top = null, kind = null;
      for (const k of KINDS) { const w = worst.get(`${p} ${k}`); if (w?.where && better(top, w)) { top = w; kind = k; } }
      if (top) where.push(`- ${p}: the largest against its tolerance is ${short[kind]} ${fmt(top)} in ${top.file}, ${top.where}.`);
    }
    return [...table, '', ...where];
  };

  const lost = new Map();
  for (const r of reports) {
    for (const [k, v] of Object.entries(r.lost ?? {})) {
      const key = `${k}|${pairOf(r)}`;
      if (!lost.has(key) || v.worstScore > lost.get(key).worstScore) lost.set(key, { ...v, file: name(r) });
    }
  }
  const solver = new Map();
  for (const r of reports) {
    if (holdsLoss(r)) continue;
    for (const [k, v] of Object.entries(r.solver ?? {})) {
      const key = `${k}|${pairOf(r)}`;
      if (!solver.has(key) || v.worstScore > solver.get(key).worstScore) solver.set(key, { ...v, file: name(r) });
    }
  }
  // What the rollback's warnings allowed, over every file: per kind (or kinds together on one
  // bone) and pair, the worst that remains.
  const warned = new Map();
  for (const r of reports) {
    for (const [k, v] of Object.entries(r.warned ?? {})) {
      const key = `${k}|${pairOf(r)}`, had = warned.get(key);
      const score = v.worstScore ?? v.worst.error;
      if (!had || score > had.score) warned.set(key, { ...v, score, file: name(r) });
    }
  }
  // What the 3.5 rollback takes out, over every file: how often a pose showed it and its worst.
  const removed = new Map();
  for (const r of reports) {
    for (const [k, v] of Object.entries(r.removed ?? {})) {
      const key = `${k}|${pairOf(r)}`, had = removed.get(key);
      const poses = (had?.poses ?? 0) + v.poses;
      removed.set(key, !had || v.worst.error > had.worst.error ? { ...v, poses, file: name(r) } : { ...had, poses });
    }
  }
  const tol = `positions and vertices ${TOLERANCE.bonePosition.abs} (or ${TOLERANCE.bonePosition.rel} of the distance from the origin), matrix entries ${TOLERANCE.boneMatrix.abs}, colour channels 1/255`;
  const md = [
    '# Runtime comparison of the 4.x rollback',
    '',
    'Made by `tests/runtime/run.sh MORVANE_CLI --report docs/runtime-report.md`. The suite generates its own',
    'Spine 4.0, 4.1 and 4.2 skeletons and atlases (`generate.mjs`, seed 1), rolls each back with',
    '`morvane-cli --to 3.8`, `3.7`, `3.6` and `3.5`, and poses every animation in every skin at every key',
    'time and 30 times a second: the original in its official runtime (spine-core 4.0.31, 4.1.56, 4.2.119),',
    'the output in pixi-spine\'s ports of the 3.8 and 3.7 runtimes (4.0.6) and of the 3.6 and 3.5 runtimes',
    '(pixi-spine 1.5.19 and 1.3.3, unmaintained, run with a stub of PIXI v4). Each pose is compared bone by bone',
    '(world position and matrix) and slot by slot (colours, image, world vertices), with draw order and',
    'events. Every animation is posed twice: as the runtimes pose it, and with every constraint\'s mixes',
    'set to 0 (physics off), which shows the rollback of every timeline and setup value without the',
    'constraint solvers. In the first pass, bones and slots that a known difference between the 3.x and',
    `4.x solvers touches are measured apart (below). Tolerances: ${tol}; "(!)" marks an error beyond them.`,
    '',
    `${rows.length - failed} of ${rows.length} comparisons passed.`,
    '',
    '## Worst error per kind, as posed',
    '',
    'Files holding no loss; bones and slots under a solver difference are measured apart.',
    '',
    ...worstTable((r) => r.kinds),
    '',
    '## Worst error per kind, constraints off',
    '',
    'Files holding no loss; every bone and slot.',
    '',
    ...worstTable((r) => r.constraintsOff?.kinds),
    '',
    '## What the losses cost',
    '',
    'Fixtures that hold data the older form cannot: the worst error against the true 4.x pose (bones',
    'under a solver difference apart). Physics and inherit keys must still match the 4.x pose without',
    'them; the other losses are recorded, not failed.',
    '',
    '| lost kind | from -> to | worst error (kind) | where |',
    '|---|---|---|---|',
    ...[...lost].sort(([a], [b]) => a.localeCompare(b)).map(([key, v]) => {
      const [k, p] = key.split('|');
      return `| ${k} | ${p} | ${fmt(v.worst)} (${v.worst?.kind}) | ${v.file}: ${v.worst?.where} |`;
    }),
    '',
    '## What 3.5 removes',
    '',
    '3.5 has no dark slot colour, clipping or point attachment: the rollback takes them out (warned), and',
    'the 4.x pose is compared without them, everything else strictly. A dark colour draws as black (the',
    'plain tint) without it, so its cost is its largest channel; a clipping attachment only cuts other',
    'slots\' triangles when drawn, which moves no value compared here; a point attachment is gone. Counted',
    'over every file: the poses in which a slot showed one.',
    '',
    '| removed | from -> to | poses | worst error (kind) | where |',
    '|---|---|---|---|---|',
    ...[...removed].sort(([a], [b]) => a.localeCompare(b)).map(([key, v]) => {
      const [k, p] = key.split('|');
      return `| ${k} | ${p} | ${v.poses} | ${fmt(v.worst)} (${v.worst.kind}) | ${v.file}: ${v.worst.where} |`;
    }),
    '',
    '## Solver differences',
    '',
    'Where the 3.x and 4.x runtimes compute different poses from the same values, so that no file can',
    'make them agree. Each was read in both runtimes\' code (`tests/runtime/lib/solver-differences.mjs`',
    'holds this table). A bone is under one when the difference poses it at that moment, or when it',
    'descends from or is constrained by such a bone; a slot when its bone or the bones its vertices are',
    'weighted to are.',
    '',
    '| difference | constraint | runtimes | where | what differs |',
    '|---|---|---|---|---|',
    ...SOLVER_DIFFERENCES.map((d) => `| ${d.id} | ${d.kind} | ${d.from.join(', ')} -> ${d.targets.join(', ')} | ${d.where} | ${d.says} |`),
    '',
    'Their worst error in the files holding no loss (bones that several touch at once count for them',
    'together):',
    '',
    '| difference | from -> to | worst error (kind) | where |',
    '|---|---|---|---|',
    ...[...solver].sort(([a], [b]) => a.localeCompare(b)).map(([key, v]) => {
      const [k, p] = key.split('|');
      return `| ${k} | ${p} | ${fmt(v.worst)} (${v.worst?.kind}) | ${v.file}: ${v.worst?.where} |`;
    }),
    '',
    '## What the warnings allow',
    '',
    'Differences no file can avoid, which the rollback warns of: each is allowed only where a warning',
    'of morvane-cli names it (`run.sh` hands its `--json` warnings to `compare.mjs`), and a fixture that',
    'holds one on purpose must get that warning. Why each remains:',
    '',
    ...Object.entries(WHY).map(([k, why]) => `- ${k}: ${why}.`),
    '',
    'The worst that remains, per kind (or kinds together on one bone) and pair:',
    '',
    '| kind | from -> to | worst error (kind) | where |',
    '|---|---|---|---|',
    ...[...warned].sort(([a], [b]) => a.localeCompare(b)).map(([key, v]) => {
      const [k, p] = key.split('|');
      return `| ${k} | ${p} | ${fmt(v.worst)} (${v.worst?.kind}) | ${v.file}: ${v.worst?.where} |`;
    }),
    '',
    '## Every comparison',
    '',
    `| ${header.join(' | ')} |`,
    `|${header.map(() => '---').join('|')}|`,
    ...rows.map((x) => `| ${x.cells.join(' | ')} |`),
    '',
  ];
  const failures = rows.filter((x) => !x.r.pass);
  if (failures.length) {
    md.push('## Failures', '');
    for (const x of failures) md.push(`- **${x.cells[0]} ${x.cells[1]} -> ${x.cells[2]}**: ${x.notes.join('; ')}`);
    md.push('');
  }
  return md.join('\n');
}
