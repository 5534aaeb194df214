// Small helpers to build skeleton models in the 4.2 form: seeded randomness, editor-like numbers,
// meshes, and keyed timelines with every curve form (linear, stepped, agreeing and disagreeing
// Bézier channels, flat channels with bumps).

export function rngFrom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Numbers as the editor writes them: a few decimals, no trailing zeros, no -0.
export function num(x, digits = 2) {
  const f = 10 ** digits;
  const r = Math.round(x * f) / f;
  return Object.is(r, -0) ? 0 : r;
}

export function hashOf(rng) {
  const chars = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  let s = '';
  for (let i = 0; i < 11; i++) s += chars[Math.floor(rng() * chars.length)];
  return s;
}

export function newModel(rng, extra = {}) {
  return {
    skeleton: { hash: hashOf(rng), spine: '4.2.43', x: -120.5, y: -12.25, width: 241, height: 260.5, images: './images/', audio: './audio', ...extra },
    bones: [{ name: 'root' }],
    slots: [],
    skins: [{ name: 'default', attachments: {} }],
    animations: {},
  };
}

export function addAttachment(model, skinName, slot, key, att) {
  let skin = model.skins.find((s) => s.name === skinName);
  if (!skin) { skin = { name: skinName, attachments: {} }; model.skins.push(skin); }
  skin.attachments ??= {};
  (skin.attachments[slot] ??= {})[key] = att;
}

// A grid mesh of cols x rows quads over width x height, centred on (cx, cy).
export function gridMesh(width, height, cols, rows, { cx = 0, cy = 0 } = {}) {
  const vertices = [], uvs = [], triangles = [];
  for (let j = 0; j <= rows; j++) {
    for (let i = 0; i <= cols; i++) {
      vertices.push(num(cx - width / 2 + (width * i) / cols), num(cy - height / 2 + (height * j) / rows));
      uvs.push(num(i / cols, 5), num(1 - j / rows, 5));
    }
  }
  const idx = (i, j) => j * (cols + 1) + i;
  for (let j = 0; j < rows; j++) {
    for (let i = 0; i < cols; i++) triangles.push(idx(i, j), idx(i + 1, j), idx(i + 1, j + 1), idx(i, j), idx(i + 1, j + 1), idx(i, j + 1));
  }
  // The hull walks the border; for the loaders only its length matters.
  const hull = 2 * (cols + rows);
  return { uvs, triangles, vertices, hull, width: num(width), height: num(height) };
}

// Weights each vertex of an unweighted vertex list between the given bones, in bone-local
// coordinates taken as the world offset from each bone's setup position (bones given as
// {index, x, y}: their world setup positions, unrotated and unscaled chains only).
export function weighVertices(flat, bones, rng) {
  const out = [];
  for (let i = 0; i < flat.length; i += 2) {
    const wx = flat[i], wy = flat[i + 1];
    const use = bones.length === 1 ? [bones[0]] : bones.filter(() => rng() < 0.7);
    if (use.length === 0) use.push(bones[Math.floor(rng() * bones.length)]);
    let ws = use.map(() => 0.2 + rng());
    const sum = ws.reduce((a, b) => a + b, 0);
    ws = ws.map((w) => num(w / sum, 3));
    ws[ws.length - 1] = num(1 - ws.slice(0, -1).reduce((a, b) => a + b, 0), 3);
    out.push(use.length);
    use.forEach((b, k) => out.push(b.index, num(wx - b.x), num(wy - b.y), ws[k]));
  }
  return out;
}

// ---------------------------------------------------------------- curves

// One key's "curve" for a segment t0 -> t1 whose channels go from v0[c] to v1[c].
// kind: linear | stepped | agree (one shape for all moving channels) | disagree | bump (a flat
// channel whose handles leave its value) | random.
export function curveFor(kind, t0, t1, v0, v1, rng) {
  if (kind === 'random') kind = ['linear', 'stepped', 'agree', 'agree', 'disagree', 'bump'][Math.floor(rng() * 6)];
  if (kind === 'linear') return undefined;
  if (kind === 'stepped') return 'stepped';
  const dt = t1 - t0;
  const shape = () => {
    const cx1 = 0.1 + rng() * 0.4, cx2 = 0.5 + rng() * 0.4;
    return [cx1, rng() * 1.2 - 0.1, cx2, 0.1 + rng() * 1.1];
  };
  const shared = shape();
  const out = [];
  let bumped = false;
  for (let c = 0; c < v0.length; c++) {
    const dv = v1[c] - v0[c];
    let s = kind === 'disagree' ? shape() : shared;
    if (dv === 0) {
      if (kind === 'bump' && !bumped) {
        bumped = true;
        const h = (Math.abs(v0[c]) || 1) * 0.3 + 0.5;
        out.push(num(t0 + s[0] * dt, 4), num(v0[c] + h, 4), num(t0 + s[2] * dt, 4), num(v0[c] - h / 2, 4));
        continue;
      }
      out.push(num(t0 + s[0] * dt, 4), v0[c], num(t0 + s[2] * dt, 4), v0[c]);
      continue;
    }
    out.push(num(t0 + s[0] * dt, 4), num(v0[c] + s[1] * dv, 4), num(t0 + s[2] * dt, 4), num(v0[c] + s[3] * dv, 4));
  }
  return out;
}

// Keys for a timeline: times, the channel values at each key, how each key is written from its
// channel values, and the curve kind of each segment (a list, cycled, or one kind).
export function keyed(times, values, write, kinds, rng, curveScale = null) {
  const list = Array.isArray(kinds) ? kinds : [kinds];
  return times.map((t, i) => {
    const key = {};
    if (t !== 0) key.time = t;
    Object.assign(key, write(values[i], i));
    if (i + 1 < times.length) {
      const kind = list[i % list.length];
      let curve = curveFor(kind, t, times[i + 1], curveScale ? curveScale(values[i]) : values[i], curveScale ? curveScale(values[i + 1]) : values[i + 1], rng);
      if (curve !== undefined) key.curve = curve;
    }
    return key;
  });
}

// Hex colour channels (0..1) as the editor writes them.
export function hex(channels) {
  return channels.map((c) => Math.round(Math.max(0, Math.min(1, c)) * 255).toString(16).padStart(2, '0')).join('');
}

export function parseHex(s) {
  const out = [];
  for (let i = 0; i < s.length; i += 2) out.push(parseInt(s.slice(i, i + 2), 16) / 255);
  return out;
}

// Colour keys: the curve is built on the 0..1 values the hex strings stand for.
export function colorKeys(times, colors, field, kinds, rng) {
  const vals = colors.map((c) => (Array.isArray(c) ? c.flatMap((s) => parseHex(s)) : parseHex(c)));
  return keyed(times, vals, (_, i) => (Array.isArray(colors[i])
    ? Object.fromEntries(field.map((f, k) => [f, colors[i][k]]))
    : { [field]: colors[i] }), kinds, rng);
}
