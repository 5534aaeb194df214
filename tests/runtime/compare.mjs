#!/usr/bin/env node
// Poses a Spine 4.x original in its runtime and its rolled-back form in the 3.8, 3.7, 3.6 or 3.5 runtime, pose by
// pose, and says per kind how far apart they are.
//
//   node compare.mjs ORIGINAL.json FROMVERSION OUTPUT.json TOVERSION
//        [--atlas ORIGINAL.atlas OUTPUT.atlas] [--report FILE.json] [--lost kind,kind] [--warnings FILE]
//
// Exit 0 when within tolerance (or when only the losses the fixture is marked to hold differ),
// 1 when not, 2 on bad arguments. Without --lost, the manifest.json the generator wrote beside
// or above ORIGINAL says which losses the fixture holds. --warnings reads the rollback's warnings:
// morvane-cli's --json lines (their "warnings"), or its "INPUT: warning: ..." lines; a difference
// that only a warning allows (constraint order, IK stretch with a child offset, a shorter
// animation) is allowed where one names it.
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join, relative, resolve, basename } from 'node:path';
import { compareFiles, warningLines } from './lib/compare-files.mjs';
import { ALL_VERSIONS } from './lib/runtimes.mjs';
import { KINDS } from './lib/compare-poses.mjs';

function usage(msg) {
  if (msg) console.error(`compare.mjs: ${msg}`);
  console.error('usage: node compare.mjs ORIGINAL.json FROMVERSION OUTPUT.json TOVERSION [--atlas ORIGINAL.atlas OUTPUT.atlas] [--report FILE.json] [--lost kind,kind]');
  process.exit(2);
}

const args = process.argv.slice(2);
const positional = [];
let atlas = null, reportFile = null, lostArg = null, warningsFile = null;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--atlas') { atlas = [args[i + 1], args[i + 2]]; i += 2; if (!atlas[1]) usage('--atlas needs two files'); }
  else if (args[i] === '--report') { reportFile = args[++i]; if (!reportFile) usage('--report needs a file'); }
  else if (args[i] === '--lost') { lostArg = args[++i] ?? ''; }
  else if (args[i] === '--warnings') { warningsFile = args[++i]; if (!warningsFile) usage('--warnings needs a file'); }
  else if (args[i].startsWith('--')) usage(`unknown option ${args[i]}`);
  else positional.push(args[i]);
}
if (positional.length !== 4) usage();
const [origPath, from, outPath, to] = positional;
if (!['4.0', '4.1', '4.2'].includes(from)) usage(`FROMVERSION must be 4.0, 4.1 or 4.2, not ${from}`);
if (!ALL_VERSIONS.includes(to)) usage(`TOVERSION must be one of ${ALL_VERSIONS.join(', ')}, not ${to}`);

// The losses a fixture holds, from --lost or from the generator's manifest.
function lostFor(path) {
  if (lostArg !== null) {
    return Object.fromEntries(lostArg.split(',').filter(Boolean).map((k) => [k, ALL_VERSIONS]));
  }
  for (let dir = dirname(resolve(path)), i = 0; i < 3; dir = dirname(dir), i++) {
    const m = join(dir, 'manifest.json');
    if (!existsSync(m)) continue;
    const rel = relative(dir, resolve(path));
    const entry = JSON.parse(readFileSync(m, 'utf8')).files.find((f) => f.json === rel);
    if (entry) return entry.lost ?? {};
  }
  return {};
}

const read = (p) => ({ name: p, text: readFileSync(p, 'utf8') });
const report = await compareFiles({
  original: read(origPath), from, output: read(outPath), to,
  atlasOriginal: atlas ? readFileSync(atlas[0], 'utf8') : null,
  atlasOutput: atlas ? readFileSync(atlas[1], 'utf8') : null,
  lost: lostFor(origPath),
  warnings: warningsFile ? warningLines(readFileSync(warningsFile, 'utf8')) : [],
});

const fmtError = (e) => (Number.isFinite(e) ? e.toExponential(2) : 'mismatch');
const label = `${basename(origPath)} (${from}) -> ${basename(outPath)} (${to})`;
const lines = [`${report.pass ? 'PASS' : 'FAIL'} ${label}`];
for (const e of report.load) lines.push(`  load: ${e}`);
for (const e of report.reader.slice(0, 20)) lines.push(`  ${to} reader: ${e}`);
if (report.reader.length > 20) lines.push(`  ... ${report.reader.length - 20} more reader findings`);
if (report.atlas) {
  for (const e of report.atlas.errors.slice(0, 20)) lines.push(`  atlas: ${e}`);
  if (report.atlas.errors.length > 20) lines.push(`  ... ${report.atlas.errors.length - 20} more atlas findings`);
}
if (report.kinds) {
  for (const k of KINDS) {
    const w = report.kinds[k];
    if (!w.where && w.error === 0) continue;
    const mark = w.score > 1 ? '!!' : '  ';
    lines.push(`${mark}${k.padEnd(13)} worst ${Number.isFinite(w.error) ? w.error.toExponential(2) : 'mismatch'} at ${w.where}`);
  }
}
if (report.constraintsOff) {
  const offFailed = KINDS.filter((k) => report.constraintsOff.failures[k] > 0);
  lines.push(`${offFailed.length ? '!!' : '  '}constraints off: ${offFailed.length ? offFailed.map((k) => `${k} worst ${fmtError(report.constraintsOff.kinds[k].error)} at ${report.constraintsOff.kinds[k].where}`).join('; ') : 'within tolerance'}`);
}
for (const [id, v] of Object.entries(report.solver ?? {})) lines.push(`  solver difference ${id}: worst ${v.worst?.kind} ${fmtError(v.worst?.error)} at ${v.worst?.where}`);
for (const [k, v] of Object.entries(report.removed ?? {})) lines.push(`  removed for 3.5: ${k} in ${v.poses} poses, worst ${v.worst.kind} ${fmtError(v.worst.error)} at ${v.worst.where}`);
for (const [id, v] of Object.entries(report.warned ?? {})) lines.push(`  warned ${id}: worst ${v.worst?.kind} ${fmtError(v.worst?.error)} at ${v.worst?.where}`);
for (const e of report.unwarned ?? []) lines.push(`!!${e}`);
for (const [k, v] of Object.entries(report.lost)) lines.push(`  lost ${k}: worst ${v.worst?.kind} ${Number.isFinite(v.worst?.error) ? v.worst.error.toExponential(2) : 'mismatch'} at ${v.worst?.where}`);
if (report.physicsEffect != null) lines.push(`  physics moves bones by up to ${report.physicsEffect.toFixed(3)}`);
console.log(lines.join('\n'));
if (reportFile) writeFileSync(reportFile, `${JSON.stringify(report, (k, v) => (v === Infinity ? 'Infinity' : v), 2)}\n`);
process.exit(report.pass ? 0 : 1);
