// Poses a 4.x original and its rolled-back form animation by animation and measures, per kind,
// the worst difference and where it happened.

export const TOLERANCE = {
  bonePosition: { abs: 0.01, rel: 1e-4 },
  boneMatrix: { abs: 1e-4 },
  color: { abs: 1 / 255 + 1e-6 },
  vertices: { abs: 0.01, rel: 1e-4 },
};
export const KINDS = ['bonePosition', 'boneMatrix', 'color', 'attachment', 'drawOrder', 'vertices', 'events', 'structure'];

// Every key time written in the animation (absent = 0), and 30 times a second from 0 to the end.
export function sampleTimes(animJson, duration) {
  const times = new Set([0, duration]);
  const walk = (v) => {
    if (Array.isArray(v)) {
      for (const k of v) {
        if (k && typeof k === 'object' && !Array.isArray(k)) times.add(Math.fround(typeof k.time === 'number' ? k.time : 0));
        walk(k);
      }
    } else if (v && typeof v === 'object') for (const x of Object.values(v)) walk(x);
  };
  walk(animJson ?? {});
  for (let k = 0; k * (1 / 30) < duration; k++) times.add(k / 30);
  return [...times].filter((t) => t >= 0 && t <= duration + 1e-9).sort((a, b) => a - b);
}

export class Findings {
  constructor() {
    this.worst = Object.fromEntries(KINDS.map((k) => [k, { error: 0, score: 0, where: null }]));
    this.failures = Object.fromEntries(KINDS.map((k) => [k, 0]));
  }

  // score = error / tolerance; above 1 is a failure.
  note(kind, error, tol, where) {
    // A NaN anywhere in a pose is a fault of the file (a value the reader did not find).
    if (Number.isNaN(error)) { error = Infinity; where = `${where}: not a number`; tol = 0; }
    const score = tol > 0 ? error / tol : (error > 0 ? Infinity : 0);
    const w = this.worst[kind];
    if (score > w.score || (w.where === null && score === w.score && error > 0)) Object.assign(w, { error, score, where });
    if (score > 1) this.failures[kind]++;
  }

  fail(kind, where, detail) {
    this.note(kind, Infinity, 0, `${where}${detail ? `: ${detail}` : ''}`);
  }

  get failed() {
    return Object.values(this.failures).some((n) => n > 0);
  }

  worstScore() {
    return Math.max(...Object.values(this.worst).map((w) => w.score));
  }
}

const tolOf = (t, ref) => Math.max(t.abs, (t.rel ?? 0) * ref);

// Notes every difference between two snapshots of the same time in f. With cover ({bones,
// slots: name -> difference ids, findings: ids -> Findings}), a bone's pose and a slot's
// vertices that solver differences touch are noted in the findings of those differences
// (together, when several touch it) instead.
export function compareSnapshots(ref, out, where, f, cover = null) {
  const boneTo = (name) => {
    const ids = cover?.bones.get(name);
    return ids?.length ? cover.findings(ids) : f;
  };
  const verticesTo = (name) => {
    const ids = cover?.slots.get(name);
    return ids?.length ? cover.findings(ids) : f;
  };
  for (const [name, r] of ref.bones) {
    if (r === null) continue;
    if (!out.bones.has(name)) { f.fail('structure', `${where} bone ${name}`, 'missing in the output'); continue; }
    const o = out.bones.get(name);
    if (o === null) { f.fail('bonePosition', `${where} bone ${name}`, 'inactive in the output'); continue; }
    const d = Math.hypot(r[0] - o[0], r[1] - o[1]);
    const dm = Math.max(...[2, 3, 4, 5].map((i) => Math.abs(r[i] - o[i])));
    const to = boneTo(name);
    to.note('bonePosition', d, tolOf(TOLERANCE.bonePosition, Math.hypot(r[0], r[1])), `${where} bone ${name}`);
    to.note('boneMatrix', dm, TOLERANCE.boneMatrix.abs, `${where} bone ${name}`);
  }
  for (const [name, r] of ref.slots) {
    if (r === null) continue;
    if (!out.slots.has(name)) { f.fail('structure', `${where} slot ${name}`, 'missing in the output'); continue; }
    const o = out.slots.get(name);
    if (o === null) { f.fail('attachment', `${where} slot ${name}`, 'its bone is inactive in the output'); continue; }
    // A colour is drawn clamped to 0..1; 4.x leaves a curve's overshoot in
    // the dark colour unclamped, which draws the same.
    const clamp = (c) => Math.min(1, Math.max(0, c));
    const dc = Math.max(...r.color.map((c, i) => Math.abs(clamp(c) - clamp(o.color[i]))));
    f.note('color', dc, TOLERANCE.color.abs, `${where} slot ${name} light`);
    if (r.dark || o.dark) {
      if (!r.dark || !o.dark) f.fail('color', `${where} slot ${name} dark`, r.dark ? 'no dark colour in the output' : 'a dark colour only in the output');
      else f.note('color', Math.max(...r.dark.map((c, i) => Math.abs(clamp(c) - clamp(o.dark[i])))), TOLERANCE.color.abs, `${where} slot ${name} dark`);
    }
    if (r.image !== o.image) {
      f.fail('attachment', `${where} slot ${name}`, `shows ${o.image ?? 'nothing'}, not ${r.image ?? 'nothing'}`);
      continue;
    }
    if (r.vertices || o.vertices) {
      if (!r.vertices || !o.vertices || r.vertices.length !== o.vertices.length) {
        f.fail('vertices', `${where} slot ${name}`, `${o.vertices?.length ?? 0} world vertex values, not ${r.vertices?.length ?? 0}`);
      } else {
        let worst = 0, tol = TOLERANCE.vertices.abs, at = 0;
        for (let i = 0; i < r.vertices.length; i += 2) {
          const d = Math.hypot(r.vertices[i] - o.vertices[i], r.vertices[i + 1] - o.vertices[i + 1]);
          const t = tolOf(TOLERANCE.vertices, Math.hypot(r.vertices[i], r.vertices[i + 1]));
          if (Number.isNaN(d)) { worst = NaN; at = i / 2; break; }
          if (d / t > worst / tol) { worst = d; tol = t; at = i / 2; }
        }
        verticesTo(name).note('vertices', worst, tol, `${where} slot ${name} vertex ${at}`);
      }
    }
  }
  const same = ref.drawOrder.length === out.drawOrder.length && ref.drawOrder.every((s, i) => s === out.drawOrder[i]);
  if (!same) {
    const i = ref.drawOrder.findIndex((s, k) => s !== out.drawOrder[k]);
    f.fail('drawOrder', `${where}`, `position ${i}: ${out.drawOrder[i]} instead of ${ref.drawOrder[i]}`);
  } else f.note('drawOrder', 0, 1, where);
  const ev = (a) => a.join(' ');
  if (ev(ref.events) !== ev(out.events)) f.fail('events', where, `[${ev(out.events)}] instead of [${ev(ref.events)}]`);
}

// The largest difference of any kind between two snapshot lists of the same times, as the
// measure of what a lost feature changes (physics on against off, say).
export function poseDifference(a, b) {
  let worst = 0;
  for (let k = 0; k < a.length; k++) {
    for (const [name, r] of a[k].bones) {
      const o = b[k].bones.get(name);
      if (r && o) worst = Math.max(worst, Math.hypot(r[0] - o[0], r[1] - o[1]));
    }
  }
  return worst;
}
