// Compares one original skeleton (and atlas) with its rolled-back form: loads each in its own
// runtime, poses every animation in every skin, checks the output against what the 3.x C readers
// accept, and decides pass or fail, allowing only the losses the fixture is marked to hold.
import { loadRuntime, NEW_VERSIONS } from './runtimes.mjs';
import { Findings, compareSnapshots, sampleTimes, poseDifference, KINDS } from './compare-poses.mjs';
import { readAtlas3x } from './atlas-3x.mjs';
import { checkJson3x } from './json-3x.mjs';
import { solverGraph, fixedTouches, turnTouches, coverage, spread } from './solver-differences.mjs';

// Losses with a form the output can match exactly: the 4.x pose without the lost feature.
const NEUTRAL = new Set(['physics', 'inherit']);
// What a fixture holds on purpose that the rollback must warn of: a difference of such a kind is
// allowed only where one of the rollback's warnings names it, and the warning must be there.
const WARNED = { constraintOrder: 'constraint-order', ikStretchOffset: 'ik-stretch-offset', shorter: 'shorter' };
const WARNED_IDS = new Set(Object.values(WARNED));
// Durations are read as 32-bit floats by some runtimes.
const DURATION_TOLERANCE = 1e-4;

// The rollback's warnings, from morvane-cli's --json lines (their "warnings") or from the
// "INPUT: warning: ..." lines of its standard error; other lines say nothing of them.
export function warningLines(text) {
  const lines = [];
  for (const line of text.split('\n')) {
    let parsed = null;
    try { parsed = JSON.parse(line); } catch { /* a plain line */ }
    if (Array.isArray(parsed?.warnings)) lines.push(...parsed.warnings);
    else if (parsed === null && / warning: /.test(line)) lines.push(line.replace(/^.*? warning: /, ''));
  }
  return lines;
}

// What the rollback's warnings (its English lines) allow, matched on their stable parts: the
// skeleton's constraint and animation names they hold (in double quotes, or animations listed
// after "animation"/"animations" as "a, b and c") and a few words.
//   constraint order: "now comes first", both constraints, and where the one now first still
//     moves its bones: the setup pose (every animation), the animations listed; "cannot order
//     constraints": a cycle kept in its order, which differs everywhere;
//   IK stretch with a child offset: "y offset" and the constraint;
//   a shorter animation: "is now ... s long" or "is now empty" and the animation.
// A list cut short ("and 2 more") cannot say which animations it left out: all are allowed.
export function readWarnings(lines, json) {
  const constraintNames = new Set(['ik', 'transform', 'path', 'physics'].flatMap((k) => (json[k] ?? []).map((c) => c.name)));
  const ikNames = new Set((json.ik ?? []).map((c) => c.name));
  const animationNames = Object.keys(json.animations ?? {});
  const escape = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const listed = (line, name) => new RegExp(`"${escape(name)}"|(?:animations? |, | and )${escape(name)}(?=,| and |$)`).test(line);
  const out = { order: [], stretch: new Set(), shorter: new Set() };
  for (const line of lines) {
    const quoted = [...line.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
    const cycle = /cannot order constraints/.test(line);
    if (cycle || /now comes first/.test(line)) {
      out.order.push({
        constraints: [...new Set(quoted.filter((q) => constraintNames.has(q)))],
        animations: new Set(animationNames.filter((a) => listed(line, a))),
        setup: cycle || /setup pose/.test(line) || /and \d+ more$/.test(line),
      });
    } else if (/y offset/.test(line)) {
      for (const q of quoted) if (ikNames.has(q)) out.stretch.add(q);
    } else if (/is now\b.*\bs long|is now empty/.test(line)) {
      for (const q of quoted) if (animationNames.includes(q)) out.shorter.add(q);
    }
  }
  return out;
}

// The bones a constraint-order warning allows to differ in an animation: those of the named
// constraints that lie below another named one's bones (all of them when none does).
function orderTouches(graph, warned, animation) {
  const touches = [];
  for (const w of warned.order) {
    if (!w.setup && !w.animations.has(animation)) continue;
    const named = graph.constraints.filter((c) => w.constraints.includes(c.name));
    const below = named.filter((c) => named.some((o) => o !== c && c.bones.some((b) => !o.bones.includes(b) && spread(graph, o.bones).has(b))));
    for (const c of below.length ? below : named) for (const b of c.bones) touches.push(['constraint-order', b]);
  }
  return touches;
}

export async function compareFiles({ original, from, output, to, atlasOriginal = null, atlasOutput = null, lost = {}, warnings = [] }) {
  const report = { original: original.name, from, output: output.name, to, pass: false, lost: {}, load: [], reader: [], atlas: null, kinds: null, constraintsOff: null, solver: {}, warned: {}, unwarned: [], physicsEffect: null, warnings: [] };
  const heldKinds = Object.entries(lost).filter(([, vs]) => vs.includes(to)).map(([k]) => k);
  const lostKinds = heldKinds.filter((k) => !(k in WARNED));
  const src = await loadRuntime(from);
  const dst = await loadRuntime(to);
  const refJson = JSON.parse(original.text);
  let outJson;
  try { outJson = JSON.parse(output.text); } catch (e) { report.load.push(`output is not JSON: ${e.message}`); return finish(report); }

  if (!NEW_VERSIONS.includes(to)) report.reader = checkJson3x(outJson, to);
  report.rollbackWarnings = warnings;
  const warned = readWarnings(warnings, refJson);
  const has = { constraintOrder: warned.order.length > 0, ikStretchOffset: warned.stretch.size > 0, shorter: warned.shorter.size > 0 };
  report.unwarned = heldKinds.filter((k) => k in WARNED && !has[k]).map((k) => `${WARNED[k]}: the fixture holds it, no warning names it`);
  if (atlasOriginal != null && atlasOutput != null) report.atlas = compareAtlases(src, dst, atlasOriginal, atlasOutput, to);

  let ref, out;
  try { ref = src.load(original.text, atlasOriginal); } catch (e) { report.load.push(`original does not load in ${from}: ${e.message}`); }
  try { out = dst.load(output.text, atlasOutput); } catch (e) { report.load.push(`output does not load in ${to}: ${e.message}`); }
  if (out) report.warnings.push(...out.warnings);
  if (!ref || !out) return finish(report);

  const neutral = lostKinds.filter((k) => NEUTRAL.has(k));
  let neutralRef = null;
  if (neutral.includes('inherit')) {
    neutralRef = src.load(original.text, atlasOriginal);
    for (const a of neutralRef.data.animations) a.timelines = a.timelines.filter((t) => !(src.rt.InheritTimeline && t instanceof src.rt.InheritTimeline));
  }
  const hasPhysics = from === '4.2' && ref.data.physicsConstraints.length > 0;
  let physicsEffect = 0;

  // Two passes. As the runtimes pose it, where a bone or slot a solver difference touches is
  // measured apart (one findings per difference); and with every constraint's mixes at 0, where
  // the rollback of every timeline and setup value shows without the solvers, all strict. Each
  // pass also against the 4.x pose without the lost feature, when it has such a pose.
  const newPass = () => ({ findings: new Findings(), solver: new Map() });
  const full = newPass(), plain = neutral.length ? newPass() : null;
  const off = newPass(), offPlain = neutralRef ? newPass() : null;
  const graph = solverGraph(refJson);
  const fixed = fixedTouches(graph, from, to);
  // IK stretch with a child offset counts as a difference only on a constraint a warning names.
  const stretchBones = new Set(graph.constraints.filter((c) => c.kind === 'ik' && warned.stretch.has(c.name)).flatMap((c) => c.bones));
  const coverFor = (pass, refSnap, outSnap, animTouches) => {
    const notes = refSnap.solverNotes.filter(([id, bone]) => id !== 'ik-stretch-offset' || stretchBones.has(bone));
    const touches = [...fixed, ...animTouches, ...notes, ...turnTouches(graph, refSnap.rotations, outSnap.rotations, to)];
    if (!touches.length) return null;
    const findings = (ids) => {
      const key = ids.join(' + ');
      if (!pass.solver.has(key)) pass.solver.set(key, new Findings());
      return pass.solver.get(key);
    };
    return { ...coverage(graph, from, to, touches), findings };
  };
  // 3.5 has no dark colour, clipping or point attachment: the rollback takes them out, so the
  // 4.x pose is compared without them and what they held is measured apart (report.removed).
  const removed = to === '3.5' ? {} : null;
  // `covered`: null to compare strictly, else the touches this animation adds to the solvers'.
  const compareAll = (pass, times, refPoses, outPoses, where, covered) => times.forEach((t, k) => {
    const ref = removed ? without35(refPoses[k], removed, where(t), pass === full) : refPoses[k];
    compareSnapshots(ref, outPoses[k], where(t), pass.findings, covered ? coverFor(pass, ref, outPoses[k], covered) : null);
  });
  const passes = [full, plain, off, offPlain].filter(Boolean);

  const outSkins = new Set(dst.skinNames(out));
  const skins = [null, ...src.skinNames(ref).filter((s) => s !== 'default')];
  for (const anim of ref.data.animations) {
    const outAnim = out.data.findAnimation(anim.name);
    if (!outAnim) { for (const p of passes) p.findings.fail('structure', `animation ${anim.name}`, 'missing in the output'); continue; }
    // A shorter animation restarts early when looped: allowed only where a warning names it.
    const shortBy = anim.duration - outAnim.duration;
    if (Math.abs(shortBy) > DURATION_TOLERANCE) {
      const detail = `${outAnim.duration.toFixed(4)} s long, not ${anim.duration.toFixed(4)} s`;
      if (shortBy > 0 && warned.shorter.has(anim.name)) {
        const w = report.warned.shorter ??= { worst: { kind: 'duration', error: 0, where: null } };
        if (shortBy > w.worst.error) Object.assign(w.worst, { error: shortBy, where: `animation ${anim.name}: ${detail}` });
      } else for (const p of passes) p.findings.fail('structure', `animation ${anim.name}`, detail);
    }
    const touches = orderTouches(graph, warned, anim.name);
    const times = sampleTimes(refJson.animations?.[anim.name], anim.duration);
    for (const skin of skins) {
      const where = (t) => `${anim.name}${skin ? ` [${skin}]` : ''} @${t.toFixed(4)}`;
      if (skin && !outSkins.has(skin)) { for (const p of passes) p.findings.fail('structure', `skin ${skin}`, 'missing in the output'); continue; }
      const refPoses = src.pose(ref, { animation: anim.name, skin, times, physics: 'update' });
      const outPoses = dst.pose(out, { animation: anim.name, skin, times, physics: 'update' });
      compareAll(full, times, refPoses, outPoses, where, touches);
      if (hasPhysics) {
        const still = src.pose(ref, { animation: anim.name, skin, times, physics: 'none' });
        physicsEffect = Math.max(physicsEffect, poseDifference(refPoses, still));
      }
      if (plain) {
        const plainPoses = src.pose(neutralRef ?? ref, { animation: anim.name, skin, times, physics: neutral.includes('physics') ? 'none' : 'update' });
        compareAll(plain, times, plainPoses, outPoses, where, touches);
      }
      const outOff = dst.pose(out, { animation: anim.name, skin, times, constraints: 'off' });
      compareAll(off, times, src.pose(ref, { animation: anim.name, skin, times, constraints: 'off' }), outOff, where, null);
      if (offPlain) compareAll(offPlain, times, src.pose(neutralRef, { animation: anim.name, skin, times, constraints: 'off' }), outOff, where, null);
    }
  }
  if (hasPhysics) report.physicsEffect = physicsEffect;
  if (removed) report.removed = removed;

  // The verdict. With the constraints off the output must match the 4.x pose (or, for a loss
  // with a neutral form, the 4.x pose without the lost feature) everywhere. As posed, it must
  // match too but for what the solver differences touch: exactly, or exactly against the pose
  // without the lost feature, or (for losses with no such pose) only structural faults count.
  // The error against the true 4.x pose is recorded as what each lost kind costs.
  let used = full;
  let poseOk = !full.findings.failed;
  if (lostKinds.length) {
    for (const k of lostKinds) report.lost[k] = { worstScore: full.findings.worstScore(), worst: worstOf(full.findings) };
    if (lostKinds.every((k) => NEUTRAL.has(k))) {
      if (!poseOk && !plain.findings.failed) { used = plain; poseOk = true; }
    } else {
      poseOk = full.findings.failures.structure === 0;
    }
  }
  const offUsed = off.findings.failed && offPlain && !offPlain.findings.failed ? offPlain : off;
  report.kinds = used.findings.worst;
  report.failures = used.findings.failures;
  report.constraintsOff = { kinds: offUsed.findings.worst, failures: offUsed.findings.failures, pass: !offUsed.findings.failed };
  report.solver = Object.fromEntries([...used.solver].map(([id, f]) => [id, { worstScore: f.worstScore(), worst: worstOf(f), kinds: f.worst }]));
  // What the warnings allowed, as the differences record it (several together on the same bone).
  for (const [id, v] of Object.entries(report.solver)) if (id.split(' + ').some((x) => WARNED_IDS.has(x))) report.warned[id] = v;
  report.poseOk = poseOk && report.constraintsOff.pass;
  return finish(report);
}

// A 4.x snapshot as 3.5 can show it: no dark colour (drawn as black, the plain tint), no clipping
// or point attachment (the slot shows nothing). Each removal is noted in `removed` by kind: the
// dark colour's largest channel, and the poses in which a slot showed a clipping or point
// attachment (clipping cuts other slots' triangles when drawn; no value compared here moves).
function without35(snap, removed, where, tally) {
  const note = (kind, error, at) => {
    const r = removed[kind] ??= { poses: 0, worst: { kind: kind === 'twoColorDark' ? 'color' : 'attachment', error: 0, where: null } };
    if (tally) r.poses++;
    if (error > r.worst.error || r.worst.where === null) Object.assign(r.worst, { error, where: at });
  };
  const slots = new Map();
  for (const [name, s] of snap.slots) {
    if (!s) { slots.set(name, s); continue; }
    const next = { ...s };
    if (s.dark) { note('twoColorDark', Math.max(...s.dark.map((c) => Math.min(1, Math.max(0, c)))), `${where} slot ${name}`); next.dark = null; }
    const kind = /^(clipping|point):/.exec(s.image ?? '')?.[1];
    if (kind) { note(kind, 0, `${where} slot ${name} shows ${s.image}`); Object.assign(next, { image: null, vertices: null }); }
    slots.set(name, next);
  }
  return { ...snap, slots };
}

function worstOf(f) {
  let best = null;
  for (const k of KINDS) if (!best || f.worst[k].score > best.score) best = { kind: k, ...f.worst[k] };
  return best;
}

function finish(report) {
  report.pass = report.load.length === 0 && report.reader.length === 0 && (report.atlas == null || report.atlas.errors.length === 0) && report.poseOk === true
    && report.unwarned.length === 0;
  return report;
}

const FIELDS = ['page', 'x', 'y', 'width', 'height', 'degrees', 'originalWidth', 'originalHeight', 'offsetX', 'offsetY', 'index'];

function compareAtlases(src, dst, textA, textB, to) {
  const result = { regions: 0, errors: [] };
  let refRegions;
  try { refRegions = src.readAtlas(textA); } catch (e) { result.errors.push(`original atlas: ${e.message}`); return result; }
  result.regions = refRegions.length;
  const readers = [];
  try { readers.push([`${to} runtime reader`, dst.readAtlas(textB), false]); } catch (e) { result.errors.push(`${to} runtime reader: ${e.message}`); }
  if (!NEW_VERSIONS.includes(to)) {
    const strict = readAtlas3x(textB, to);
    for (const e of strict.errors) result.errors.push(`${to} C reader: ${e}`);
    readers.push([`${to} C reader`, strict.regions, true]);
  }
  for (const [name, regions, withSplits] of readers) {
    const byName = new Map(regions.map((r) => [r.name, r]));
    for (const r of refRegions) {
      const o = byName.get(r.name);
      if (!o) { result.errors.push(`${name}: region ${r.name} missing`); continue; }
      byName.delete(r.name);
      for (const f of FIELDS) {
        if (r[f] === o[f]) continue;
        // An index the 4.x file leaves out reads as 0; the 3.x form writes -1 for "none".
        if (f === 'index' && r.index === 0 && o.index === -1) continue;
        result.errors.push(`${name}: region ${r.name} ${f} ${o[f]}, not ${r[f]}`);
      }
      if (withSplits) {
        for (const f of ['split', 'pad']) {
          if (JSON.stringify(r[f] ?? null) !== JSON.stringify(o[f] ?? null)) result.errors.push(`${name}: region ${r.name} ${f} ${JSON.stringify(o[f] ?? null)}, not ${JSON.stringify(r[f] ?? null)}`);
        }
      }
    }
    for (const extra of byName.keys()) result.errors.push(`${name}: region ${extra} is not in the original`);
  }
  return result;
}
