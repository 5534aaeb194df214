// The named fixtures: small 4.2-form skeletons, each aimed at one area of the 4.x -> 3.x rollback.
// A fixture lists the kinds of loss it holds on purpose (lost), so that the comparison records
// them instead of failing; every other fixture must come back exactly.
import { newModel, addAttachment, gridMesh, weighVertices, keyed, colorKeys, num, hex } from './model.mjs';

// The targets a loss holds for: every older one, or those below 3.8.
const OLDER = ['3.8', '3.7', '3.6', '3.5'];
const BELOW_38 = ['3.7', '3.6', '3.5'];

// Shared pieces ---------------------------------------------------------------------------

function regionOn(model, slot, bone, key, size = [40, 30], extra = {}) {
  model.slots.push({ name: slot, bone, attachment: key, ...(extra.slot ?? {}) });
  addAttachment(model, 'default', slot, key, { x: num(size[0] / 3), y: 2.5, rotation: -12.5, width: size[0], height: size[1], ...(extra.att ?? {}) });
}

function chain(model, prefix, parent, n, { x = 0, y = 0, rotation = 0, length = 40 } = {}) {
  const names = [];
  for (let i = 0; i < n; i++) {
    const name = `${prefix}${i + 1}`;
    model.bones.push({ name, parent: i === 0 ? parent : names[i - 1], length, x: i === 0 ? x : length, y: i === 0 ? y : 0, rotation: i === 0 ? rotation : 0 });
    names.push(name);
  }
  return names;
}

const times = (...t) => t;
const one = (field) => (v) => ({ [field]: num(v[0], 3) });
const two = (a, b) => (v) => ({ [a]: num(v[0], 3), [b]: num(v[1], 3) });

// Bone timelines ---------------------------------------------------------------------------

function boneTimelines(rng) {
  const m = newModel(rng);
  m.bones.push(
    { name: 'hip', parent: 'root', length: 50, x: 10, y: 20, rotation: 15 },
    { name: 'spine', parent: 'hip', length: 40, x: 50, rotation: 30, scaleX: 1.2, shearY: -5 },
    { name: 'head', parent: 'spine', length: 30, x: 40, y: 3 },
    { name: 'arm', parent: 'spine', length: 35, x: 20, y: -10, rotation: -60 },
    { name: 'only-translation', parent: 'head', length: 20, x: 30, inherit: 'onlyTranslation' },
    { name: 'no-rotation', parent: 'head', length: 20, x: 10, y: 10, inherit: 'noRotationOrReflection' },
    { name: 'no-scale', parent: 'arm', length: 20, x: 35, inherit: 'noScale' },
    { name: 'no-scale-reflection', parent: 'arm', length: 20, x: 20, y: 5, inherit: 'noScaleOrReflection' },
  );
  for (const b of ['hip', 'spine', 'head', 'arm', 'no-scale']) regionOn(m, `${b}-img`, b, `${b}-img`);
  const A = m.animations;
  // Rotations: every curve form, and differences of 180 degrees or more, up to several turns.
  A.rotate = { bones: {
    hip: { rotate: keyed(times(0, 0.3, 0.5, 0.8, 1, 1.4, 1.8, 2, 2.2, 2.6),
      [[0], [90], [120], [-45], [225], [-200], [520], [700], [700], [-380]].map((v) => v),
      one('value'), ['linear', 'stepped', 'agree', 'linear', 'agree', 'linear', 'linear', 'agree', 'disagree'], rng) },
    spine: { rotate: keyed(times(0, 0.5, 0.5, 1.2, 2), [[10], [-170], [190], [190], [-900]], one('value'), ['agree', 'linear', 'linear', 'agree'], rng) },
    arm: { rotate: keyed(times(0.2, 0.9, 1.6), [[0], [180], [0]], one('value'), 'linear', rng) },
    head: { rotate: keyed(times(0, 0.6, 1.3), [[-179.5], [179.5], [-540.25]], one('value'), ['agree', 'agree'], rng) },
  } };
  A.translate = { bones: {
    hip: { translate: keyed(times(0, 0.4, 0.8, 1.2, 1.6, 2), [[0, 0], [30, 10], [30, -20], [-15, -20], [0, 40], [5, 5]], two('x', 'y'),
      ['agree', 'disagree', 'bump', 'stepped', 'linear'], rng) },
    spine: { translatex: keyed(times(0, 0.7, 1.5), [[0], [25], [-10]], one('value'), ['agree', 'disagree'], rng) },
    head: {
      translatex: keyed(times(0, 0.5, 1.25), [[0], [12], [3]], one('value'), 'agree', rng),
      translatey: keyed(times(0.25, 0.9, 1.5, 1.9), [[0], [-8], [14], [14]], one('value'), ['disagree', 'stepped', 'linear'], rng),
    },
    arm: { translatey: keyed(times(0, 1), [[0], [-30]], one('value'), 'linear', rng) },
  } };
  A.scale = { bones: {
    hip: { scale: keyed(times(0, 0.5, 1, 1.5), [[1, 1], [1.5, 0.8], [1.5, -1], [-0.5, 1]], two('x', 'y'), ['agree', 'bump', 'disagree'], rng) },
    spine: { scalex: keyed(times(0, 0.8), [[1], [2]], one('value'), 'agree', rng), scaley: keyed(times(0.3, 1.1), [[1], [0.4]], one('value'), 'disagree', rng) },
    arm: { scaley: keyed(times(0, 0.6, 1.2), [[1], [-1], [1.3]], one('value'), ['stepped', 'agree'], rng) },
    'no-scale': { scale: keyed(times(0, 1), [[1, 1], [2, 2]], two('x', 'y'), 'linear', rng) },
  } };
  A.shear = { bones: {
    hip: { shear: keyed(times(0, 0.5, 1), [[0, 0], [20, -10], [20, 35]], two('x', 'y'), ['disagree', 'bump'], rng) },
    head: { shearx: keyed(times(0, 0.9), [[0], [-25]], one('value'), 'agree', rng) },
    arm: { sheary: keyed(times(0.1, 0.4, 1.3), [[0], [15], [-40]], one('value'), ['linear', 'agree'], rng) },
  } };
  // Everything at once on one bone, with keys that share a time.
  A.together = { bones: {
    arm: {
      rotate: keyed(times(0, 0.5, 1), [[0], [200], [-30]], one('value'), ['agree', 'linear'], rng),
      translate: keyed(times(0, 0.5, 0.5, 1), [[0, 0], [10, 10], [-10, 5], [0, 0]], two('x', 'y'), ['agree', 'linear', 'disagree'], rng),
      scale: keyed(times(0, 1), [[1, 1], [0.5, 1.5]], two('x', 'y'), 'agree', rng),
      shear: keyed(times(0, 1), [[0, 0], [10, 0]], two('x', 'y'), 'bump', rng),
    },
    'no-rotation': { rotate: keyed(times(0, 1), [[0], [45]], one('value'), 'linear', rng) },
    'only-translation': { translate: keyed(times(0, 1), [[0, 0], [5, -5]], two('x', 'y'), 'agree', rng) },
  } };
  return { model: m };
}

// Slot colours --------------------------------------------------------------------------

function slotColors(rng) {
  const m = newModel(rng);
  m.bones.push({ name: 'body', parent: 'root', y: 50 });
  const slots = [
    ['s-rgba', 'ff8040ff'], ['s-rgb', 'ffffff80'], ['s-alpha', '40c0ffff'], ['s-rgb-alpha', 'e0e0e0c0'],
    ['s-rgba2', 'ffffffff', '204060'], ['s-rgb2', 'c08040b0', '102030'], ['s-rgb2-alpha', 'ffffffe0', '000000'],
  ];
  for (const [name, color, dark] of slots) {
    m.slots.push({ name, bone: 'body', color, ...(dark ? { dark } : {}), attachment: 'img' });
    addAttachment(m, 'default', name, 'img', { width: 20, height: 20 });
  }
  const K = ['agree', 'disagree', 'stepped', 'bump', 'linear'];
  m.animations.colors = { slots: {
    's-rgba': { rgba: colorKeys(times(0, 0.4, 0.8, 1.2, 1.6, 2), ['ffffffff', 'ff000080', '00ff00ff', '0000ff00', '808080ff', 'ffffffff'], 'color', K, rng) },
    's-rgb': { rgb: colorKeys(times(0.2, 0.9, 1.4), ['ffffff', '3366cc', 'cc6633'], 'color', ['agree', 'disagree'], rng) },
    's-alpha': { alpha: keyed(times(0, 0.5, 1.5), [[1], [0.25], [0.75]], one('value'), ['agree', 'linear'], rng) },
    's-rgb-alpha': {
      rgb: colorKeys(times(0, 0.6, 1.2), ['ffffff', 'ff8000', '0080ff'], 'color', ['disagree', 'agree'], rng),
      alpha: keyed(times(0.3, 1, 1.8), [[1], [0], [0.5]], one('value'), ['agree', 'stepped'], rng),
    },
    's-rgba2': { rgba2: colorKeys(times(0, 0.7, 1.4), [['ffffffff', '000000'], ['ff808080', '40ff20'], ['2040ffff', 'ffffff']], ['light', 'dark'], ['disagree', 'agree'], rng) },
    's-rgb2': { rgb2: colorKeys(times(0, 0.5, 1.1), [['ffffff', '000000'], ['80ff80', '402000'], ['ff0000', '00ff00']], ['light', 'dark'], ['agree', 'bump'], rng) },
    's-rgb2-alpha': {
      rgb2: colorKeys(times(0, 1), [['ff0000', '000000'], ['0000ff', 'ffffff']], ['light', 'dark'], 'agree', rng),
      alpha: keyed(times(0.5, 1.5), [[0.2], [1]], one('value'), 'linear', rng),
    },
  } };
  // One animation keys only alpha everywhere: the other channels must stay at setup.
  m.animations.fade = { slots: Object.fromEntries(slots.map(([name]) => [name, { alpha: keyed(times(0, 1), [[1], [0]], one('value'), 'agree', rng) }])) };
  return { model: m };
}

// Attachments, skins, draw order and events --------------------------------------------

function attachments(rng) {
  const m = newModel(rng);
  m.bones.push({ name: 'body', parent: 'root', y: 60, length: 60, rotation: 90 }, { name: 'hand', parent: 'body', x: 60, length: 20, rotation: -30 });
  const mesh = gridMesh(60, 40, 3, 2, { cx: 20 });
  const weighted = gridMesh(50, 50, 2, 2, { cx: 30 });
  weighted.vertices = weighVertices(weighted.vertices, [{ index: 1, x: 0, y: 0 }, { index: 2, x: 60, y: 0 }], rng);
  m.slots.push(
    { name: 'back', bone: 'root', attachment: 'region-a' },
    { name: 'mesh', bone: 'body', attachment: 'mesh' },
    { name: 'weighted', bone: 'body', attachment: 'weighted', color: 'ffe0c0ff' },
    { name: 'box', bone: 'hand', attachment: 'box' },
    { name: 'clip', bone: 'body', attachment: 'clip' },
    { name: 'point', bone: 'hand', attachment: 'tip' },
    { name: 'front', bone: 'hand', attachment: 'hand', blend: 'additive' },
  );
  addAttachment(m, 'default', 'back', 'region-a', { path: 'images/back', x: 5, y: 60, rotation: 90, width: 80, height: 120, color: 'ffffffc0' });
  addAttachment(m, 'default', 'back', 'region-b', { path: 'images/back-alt', scaleX: -1, scaleY: 1.5, width: 80, height: 120 });
  addAttachment(m, 'default', 'mesh', 'mesh', { type: 'mesh', path: 'images/cloth', ...mesh, edges: [0, 2, 2, 4] });
  // Linked meshes share their parent's slot; the attachment keys below switch between them.
  addAttachment(m, 'default', 'mesh', 'linked-follow', { type: 'linkedmesh', path: 'images/cloth-2', parent: 'mesh', width: 60, height: 40 });
  addAttachment(m, 'default', 'mesh', 'linked-own', { type: 'linkedmesh', path: 'images/cloth-3', parent: 'mesh', timelines: false, width: 60, height: 40 });
  addAttachment(m, 'default', 'weighted', 'weighted', { type: 'mesh', ...weighted });
  addAttachment(m, 'default', 'box', 'box', { type: 'boundingbox', vertexCount: 4, vertices: [-10, -10, 10, -10, 12, 10, -10, 12], color: '60f000ff' });
  addAttachment(m, 'default', 'clip', 'clip', { type: 'clipping', end: 'point', vertexCount: 3, vertices: [-50, 0, 80, -40, 60, 70], color: 'ce3a3aff' });
  addAttachment(m, 'default', 'point', 'tip', { type: 'point', x: 18.5, y: 2, rotation: 45, color: 'f1f100ff' });
  addAttachment(m, 'default', 'front', 'hand', { x: 10, width: 24, height: 24 });
  addAttachment(m, 'default', 'front', 'fist', { x: 9, y: 1, width: 22, height: 22 });
  // A second skin replaces some attachments; a third skin holds no attachments at all.
  addAttachment(m, 'armor', 'front', 'hand', { path: 'armor/hand', x: 10, width: 26, height: 26 });
  addAttachment(m, 'armor', 'mesh', 'mesh', { type: 'linkedmesh', path: 'armor/cloth', parent: 'mesh', skin: 'default', width: 60, height: 40 });
  addAttachment(m, 'armor', 'back', 'region-a', { type: 'mesh', path: 'armor/back', ...gridMesh(80, 120, 1, 2, { cy: 60 }) });
  m.skins.push({ name: 'bare' });
  m.events = { step: { int: 3 }, hit: { float: 0.5, string: 'thud' }, sound: { audio: 'sounds/hit.ogg', volume: 0.8, balance: -0.25 } };
  m.animations.swap = {
    slots: {
      back: { attachment: [{ time: 0.2, name: 'region-b' }, { time: 0.6 }, { time: 1, name: 'region-a' }] },
      front: { attachment: [{ name: 'fist' }, { time: 0.5, name: 'hand' }, { time: 0.5, name: 'fist' }, { time: 1.2 }] },
      mesh: { attachment: [{ time: 0.4, name: 'linked-follow' }, { time: 0.7 }, { time: 0.8, name: 'linked-own' }, { time: 1.3, name: 'mesh' }] },
      box: { attachment: [{ time: 0.3 }] },
    },
    bones: { hand: { rotate: keyed(times(0, 1.2), [[0], [-90]], one('value'), 'agree', rng) } },
    drawOrder: [
      { time: 0.25, offsets: [{ slot: 'front', offset: -6 }] },
      { time: 0.5, offsets: [{ slot: 'back', offset: 3 }, { slot: 'point', offset: -1 }] },
      { time: 0.9 },
      { time: 1.1, offsets: [{ slot: 'mesh', offset: 2 }] },
    ],
    events: [
      { name: 'step' }, { time: 0.3, name: 'hit' }, { time: 0.3, name: 'step', int: 7, float: 1.5, string: 'left' },
      { time: 0.8, name: 'sound', volume: 0.5, balance: 0.25 }, { time: 1.2, name: 'hit', string: 'last' },
    ],
  };
  return { model: m };
}

// Deform ---------------------------------------------------------------------------------

function deform(rng) {
  const m = newModel(rng);
  m.bones.push({ name: 'a', parent: 'root', length: 50, y: 10 }, { name: 'b', parent: 'a', x: 50, length: 50 });
  const plain = gridMesh(100, 40, 4, 1, { cx: 50 });
  const weighted = gridMesh(100, 40, 4, 1, { cx: 50 });
  weighted.vertices = weighVertices(weighted.vertices, [{ index: 1, x: 0, y: 10 }, { index: 2, x: 50, y: 10 }], rng);
  m.slots.push(
    { name: 'plain', bone: 'a', attachment: 'plain' }, { name: 'weighted', bone: 'a', attachment: 'weighted' },
    { name: 'follow', bone: 'a', attachment: 'follow' }, { name: 'own', bone: 'a', attachment: 'own' },
  );
  addAttachment(m, 'default', 'plain', 'plain', { type: 'mesh', ...plain });
  addAttachment(m, 'default', 'weighted', 'weighted', { type: 'mesh', ...weighted });
  for (const slot of ['follow', 'own']) addAttachment(m, 'default', slot, 'base', { type: 'mesh', path: 'plain', ...plain });
  addAttachment(m, 'default', 'follow', 'follow', { type: 'linkedmesh', path: 'plain', parent: 'base', width: 100, height: 40 });
  addAttachment(m, 'default', 'own', 'own', { type: 'linkedmesh', path: 'plain', parent: 'base', timelines: false, width: 100, height: 40 });
  const n = plain.vertices.length, nw = (weighted.uvs.length);
  const offsets = (len, amp) => Array.from({ length: len }, () => num((rng() - 0.5) * amp, 3));
  m.animations.deform = {
    bones: { b: { rotate: keyed(times(0, 1), [[0], [40]], one('value'), 'linear', rng) } },
    attachments: { default: {
      plain: { plain: { deform: [
        { curve: [0.25, 0.1, 0.75, 0.9] }, { time: 0.4, vertices: offsets(n, 20) },
        { time: 0.8, offset: 4, vertices: offsets(6, 30), curve: 'stepped' }, { time: 1.1, offset: 2, vertices: offsets(4, 10), curve: [1.2, 0.5, 1.4, 1.2] },
        { time: 1.5 },
      ].map(fixDeformCurve) } },
      weighted: { weighted: { deform: [
        { time: 0.2 }, { time: 0.6, vertices: offsets(nw, 16), curve: [0.75, -0.2, 0.95, 1] }, { time: 1, offset: 2, vertices: offsets(6, 12) },
      ].map(fixDeformCurve) } },
      follow: { base: { deform: [{ time: 0.1 }, { time: 0.9, vertices: offsets(n, 14), curve: [1.1, 0.3, 1.2, 0.6] }, { time: 1.4 }].map(fixDeformCurve) } },
      own: {
        base: { deform: [{ time: 0 }, { time: 0.5, vertices: offsets(n, 14) }] },
        own: { deform: [{ time: 0 }, { time: 0.7, vertices: offsets(n, 8) }] },
      },
    } },
  };
  return { model: m };
}

// Deform curves are written in absolute time; the handles above are given as fractions of
// their segment and placed here.
function fixDeformCurve(key, i, keys) {
  if (!Array.isArray(key.curve)) return key;
  const t0 = key.time ?? 0, t1 = keys[i + 1]?.time ?? t0 + 1;
  const [a, b, c, d] = key.curve;
  const frac = (x) => (x > 1 ? (x - t0) / (t1 - t0) : x);
  key.curve = [num(t0 + frac(a) * (t1 - t0), 4), b, num(t0 + frac(c) * (t1 - t0), 4), d];
  return key;
}

// IK ----------------------------------------------------------------------------------

function ik(rng, { softness = false, uniformStretch = false } = {}) {
  const m = newModel(rng);
  const two = chain(m, 'leg', 'root', 2, { y: 100, rotation: -80, length: 50 });
  const one = chain(m, 'arm', 'root', 1, { x: -30, y: 80, rotation: 200, length: 45 });
  const two2 = chain(m, 'tail', 'root', 2, { x: 40, y: 60, rotation: 10, length: 30 });
  m.bones.push({ name: 'foot-target', parent: 'root', x: 30, y: 20 }, { name: 'hand-target', parent: 'root', x: -90, y: 40 }, { name: 'tail-target', parent: 'root', x: 130, y: 70 });
  m.ik = [
    { name: 'leg', order: 0, bones: two, target: 'foot-target', bendPositive: false, ...(softness ? { softness: 12.5 } : {}), ...(uniformStretch ? { stretch: true, uniform: true } : {}) },
    { name: 'arm', order: 1, bones: one, target: 'hand-target', mix: 0.8, compress: true, stretch: true, uniform: true },
    { name: 'tail', order: 2, bones: two2, target: 'tail-target', stretch: true, ...(softness ? { softness: 4 } : {}) },
  ];
  for (const b of [...two, ...one, ...two2]) regionOn(m, `${b}-img`, b, `${b}-img`, [40, 12]);
  m.animations.reach = {
    bones: {
      'foot-target': { translate: keyed(times(0, 0.5, 1, 1.5), [[0, 0], [20, 60], [-30, 10], [90, -10]], two_('x', 'y'), ['agree', 'disagree', 'linear'], rng) },
      'hand-target': { translate: keyed(times(0, 0.8, 1.6), [[0, 0], [-40, 30], [70, -20]], two_('x', 'y'), 'agree', rng) },
      'tail-target': { translate: keyed(times(0, 1), [[0, 0], [60, 10]], two_('x', 'y'), 'linear', rng) },
    },
    ik: {
      leg: keyed(times(0, 0.4, 0.9, 1.3), [[1, softness ? 12.5 : 0], [0.3, softness ? 30 : 0], [1, 0], [0.6, softness ? 5 : 0]],
        (v, i) => ({ mix: num(v[0], 3), ...(softness ? { softness: num(v[1], 2) } : {}), ...(i % 2 ? { bendPositive: false } : {}), ...(i === 2 ? { stretch: true } : {}) }),
        ['agree', 'disagree', 'stepped'], rng),
      arm: keyed(times(0.2, 1), [[0.8, 0], [0, 0]], (v, i) => ({ mix: num(v[0], 3), compress: i === 0, stretch: true }), 'agree', rng),
    },
  };
  return { model: m };
}
const two_ = (a, b) => (v) => ({ [a]: num(v[0], 3), [b]: num(v[1], 3) });

// Transform constraints ---------------------------------------------------------------------

function transform(rng, { unequal = false } = {}) {
  const m = newModel(rng);
  m.bones.push({ name: 'target', parent: 'root', x: 40, y: 50, rotation: 30, scaleX: 1.5, scaleY: 0.8, shearY: 10 });
  const kinds = [
    { name: 'world', local: false, relative: false },
    { name: 'world-relative', local: false, relative: true },
    { name: 'local', local: true, relative: false },
    { name: 'local-relative', local: true, relative: true },
  ];
  m.transform = [];
  kinds.forEach((k, i) => {
    const b = `${k.name}-bone`;
    m.bones.push({ name: b, parent: 'root', x: -60 + 30 * i, y: 10, rotation: 10 * i, length: 25 });
    regionOn(m, `${b}-img`, b, `${b}-img`, [30, 10]);
    m.transform.push({
      name: k.name, order: i, bones: [b], target: 'target', ...(k.local ? { local: true } : {}), ...(k.relative ? { relative: true } : {}),
      rotation: 15, x: 5, y: -3, scaleX: 0.1, scaleY: -0.1, shearY: 5,
      mixRotate: 0.9, mixX: 0.6, ...(unequal ? { mixY: 0.2, mixScaleX: 0.7, mixScaleY: 0.3 } : { mixScaleX: 0.7 }), mixShearY: 0.5,
    });
  });
  m.animations.mix = {
    bones: { target: {
      rotate: keyed(times(0, 1), [[0], [120]], one('value'), 'agree', rng),
      translate: keyed(times(0, 1), [[0, 0], [30, -20]], two_('x', 'y'), 'linear', rng),
      scale: keyed(times(0, 1), [[1, 1], [0.5, 1.2]], two_('x', 'y'), 'agree', rng),
    } },
    transform: {
      world: keyed(times(0, 0.5, 1), [[1, 1, 1, 1], [0.2, 0.5, 0.3, 0.4], [1, 0, 1, 1]],
        (v) => ({ mixRotate: num(v[0], 3), mixX: num(v[1], 3), ...(unequal ? { mixY: num(v[1] / 2, 3) } : {}), mixScaleX: num(v[2], 3), mixShearY: num(v[3], 3) }),
        ['agree', 'linear'], rng, (v) => [v[0], v[1], unequal ? v[1] / 2 : v[1], v[2], v[2], v[3]]),
      'local-relative': keyed(times(0.3, 1.2), [[0, 0, 0, 0], [1, 1, 1, 1]],
        (v) => ({ mixRotate: v[0], mixX: v[1], mixScaleX: v[2], mixShearY: v[3] }), 'linear', rng),
    },
  };
  return { model: m };
}

// Path constraints ---------------------------------------------------------------------------

function pathAttachment() {
  // Three points (each: in handle, point, out handle), open.
  const vertices = [-80, -20, -60, 0, -40, 20, 0, 60, 30, 60, 60, 60, 100, 20, 120, 0, 140, -20];
  return { type: 'path', vertexCount: 9, vertices, lengths: [120.5, 241, 300], constantSpeed: true };
}

function path(rng, { proportionalUnequal = false, unequal = false } = {}) {
  const m = newModel(rng);
  m.bones.push({ name: 'path-bone', parent: 'root', y: 40 });
  m.slots.push({ name: 'path', bone: 'path-bone', attachment: 'path' });
  addAttachment(m, 'default', 'path', 'path', pathAttachment());
  const cases = proportionalUnequal
    ? [{ name: 'proportional', spacingMode: 'proportional', spacing: 30, lengths: [20, 45, 10] }]
    : [
      { name: 'length', spacingMode: 'length', spacing: 5, rotateMode: 'chain' },
      { name: 'fixed', spacingMode: 'fixed', spacing: 40, positionMode: 'fixed', position: 20 },
      { name: 'percent', spacingMode: 'percent', spacing: 20, rotateMode: 'chainScale', position: 0.1 },
      { name: 'proportional', spacingMode: 'proportional', spacing: 25, lengths: [30, 30, 30] },
      { name: 'tangent', rotateMode: 'tangent', position: 0.5, rotation: 20 },
    ];
  m.path = [];
  cases.forEach((c, i) => {
    const lengths = c.lengths ?? [25, 25, 25];
    const names = [];
    lengths.forEach((len, k) => {
      const name = `${c.name}${k + 1}`;
      m.bones.push({ name, parent: k === 0 ? 'root' : names[k - 1], x: k === 0 ? -50 + 20 * i : lengths[k - 1], y: k === 0 ? -40 : 0, length: len });
      names.push(name);
      regionOn(m, `${name}-img`, name, `${name}-img`, [len, 8]);
    });
    m.path.push({
      name: c.name, order: i, bones: names, target: 'path',
      ...(c.positionMode ? { positionMode: c.positionMode } : {}), ...(c.spacingMode ? { spacingMode: c.spacingMode } : {}),
      ...(c.rotateMode ? { rotateMode: c.rotateMode } : {}), ...(c.rotation ? { rotation: c.rotation } : {}),
      ...(c.position ? { position: c.position } : {}), ...(c.spacing ? { spacing: c.spacing } : {}),
      mixRotate: 0.8, mixX: 0.9, ...(unequal ? { mixY: 0.4 } : {}),
    });
  });
  const first = cases[0].name;
  m.animations.along = {
    bones: { 'path-bone': { rotate: keyed(times(0, 1.5), [[0], [30]], one('value'), 'agree', rng) } },
    path: Object.fromEntries(cases.map((c, i) => [c.name, {
      position: keyed(times(0, 0.75, 1.5), c.positionMode === 'fixed' ? [[0], [60], [120]] : [[0], [0.5], [0.9]], one('value'), ['agree', 'linear'], rng),
      ...(i % 2 === 0 ? { spacing: keyed(times(0, 1), [[c.spacing ?? 0], [(c.spacing ?? 0) * 1.5 + 2]], one('value'), 'disagree', rng) } : {}),
      ...(c.name === first || i === 3 ? { mix: keyed(times(0, 0.6, 1.2), [[1, 1], [0.3, 0.5], [1, 0]],
        (v) => ({ mixRotate: num(v[0], 3), mixX: num(v[1], 3), ...(unequal ? { mixY: num(v[1] / 3, 3) } : {}) }), ['agree', 'linear'], rng,
        (v) => [v[0], v[1], unequal ? v[1] / 3 : v[1]]) } : {}),
    }])),
  };
  return { model: m };
}

// Constraint order across kinds -----------------------------------------------------------------

function constraintOrder(rng, { physics = false } = {}) {
  const m = newModel(rng);
  const arm = chain(m, 'arm', 'root', 2, { y: 50, length: 40 });
  m.bones.push({ name: 'ik-target', parent: 'root', x: 60, y: 90 }, { name: 'follower', parent: 'root', x: -40, length: 30 }, { name: 'path-bone', parent: 'root' });
  const walker = chain(m, 'walker', 'root', 2, { x: -80, y: -20, length: 20 });
  m.slots.push({ name: 'path', bone: 'path-bone', attachment: 'path' });
  addAttachment(m, 'default', 'path', 'path', pathAttachment());
  for (const b of [...arm, 'follower', ...walker]) regionOn(m, `${b}-img`, b, `${b}-img`, [30, 10]);
  // The transform follows the IK'd arm, the path moves the IK target: the result depends on order.
  m.ik = [{ name: 'reach', order: physics ? 3 : 2, bones: arm, target: 'ik-target' }];
  m.transform = [{ name: 'follow', order: physics ? 4 : 3, bones: ['follower'], target: arm[1], mixRotate: 1, mixX: 0.5 }];
  m.path = [{ name: 'walk', order: 0, bones: walker, target: 'path', mixRotate: 1, mixX: 1 }];
  m.transform.push({ name: 'carry', order: 1, bones: ['ik-target'], target: walker[1], mixRotate: 0, mixX: 0.75, mixScaleX: 0, mixShearY: 0 });
  if (physics) {
    m.bones.push({ name: 'antenna', parent: arm[1], x: 40, length: 30 }, { name: 'antenna2', parent: 'antenna', x: 30, length: 20 });
    regionOn(m, 'antenna-img', 'antenna', 'antenna-img', [30, 6]);
    m.physics = [
      { name: 'antenna', order: 2, bone: 'antenna', rotate: 1, x: 0.5, inertia: 0.5, strength: 120, damping: 0.85, mass: 1.2, gravity: 40 },
      { name: 'antenna2', order: 5, bone: 'antenna2', rotate: 1, shearX: 0.4, scaleX: 0.5, wind: 15, mixGlobal: true },
    ];
  }
  m.animations.walk = {
    bones: { 'path-bone': { translate: keyed(times(0, 1, 2), [[0, 0], [40, 10], [0, 0]], two_('x', 'y'), 'agree', rng) } },
    path: { walk: { position: keyed(times(0, 2), [[0], [1]], one('value'), 'linear', rng) } },
    ...(physics ? { physics: {
      antenna: { strength: keyed(times(0, 1), [[120], [40]], one('value'), 'agree', rng), mix: keyed(times(0, 1.5), [[1], [0.2]], one('value'), 'linear', rng) },
      '': { wind: keyed(times(0.5, 1.5), [[0], [30]], one('value'), 'linear', rng), reset: [{ time: 1.8 }] },
    } } : {}),
  };
  return { model: m };
}

// Constraints below constraints ------------------------------------------------------------------

// A constraint whose bones lie below a bone a later constraint moves: 3.x updates those bones again
// from their local pose after the later one, so the earlier constraint's result is lost unless the
// rollback puts the later one first. That order is exact while the later one's mixes are 0; the
// animations that key them away from 0 are where the two orders differ (and the rollback warns).
const NO_MIX = { mixRotate: 0, mixX: 0, mixScaleX: 0, mixShearY: 0 };
const mixKeys = (rng, to, kind = 'linear') => keyed(times(0, 0.6, 1.2), [[0, 0], [to.mixRotate ?? 0, to.mixX ?? 0], [0, 0]],
  (v) => ({ mixRotate: num(v[0], 3), mixX: num(v[1], 3), mixScaleX: 0, mixShearY: 0 }), kind, rng, (v) => [v[0], v[1], v[1], 0, 0, 0]);
const ikMixKeys = (rng) => keyed(times(0, 0.6, 1.2), [[0, 0], [1, 0], [0.25, 0]], (v) => ({ mix: num(v[0], 3) }), 'agree', rng);

// (a) a world translate constraint pushing a bone away from its anchor, under a transform
// constraint on an ancestor that only one animation mixes in.
function orderWorld(rng) {
  const m = newModel(rng);
  m.bones.push({ name: 'lifter', parent: 'root', x: 30, y: 110, rotation: 25 }, { name: 'anchor', parent: 'root', x: -50, y: 80 },
    { name: 'hip', parent: 'root', y: 40, length: 40, rotation: 80 });
  const arm = chain(m, 'arm', 'hip', 2, { x: 40, length: 30, rotation: -30 });
  for (const b of ['hip', ...arm]) regionOn(m, `${b}-img`, b, `${b}-img`, [30, 10]);
  m.transform = [
    { name: 'push', order: 0, bones: [arm[0]], target: 'anchor', mixRotate: 0, mixX: -1, mixScaleX: 0, mixShearY: 0 },
    { name: 'lift', order: 1, bones: ['hip'], target: 'lifter', ...NO_MIX },
  ];
  m.animations.wave = { bones: {
    hip: { rotate: keyed(times(0, 0.8, 1.6), [[0], [-25], [10]], one('value'), 'agree', rng) },
    [arm[1]]: { rotate: keyed(times(0, 1), [[0], [60]], one('value'), 'linear', rng) },
  } };
  m.animations.drift = { bones: { anchor: { translate: keyed(times(0, 1.2), [[0, 0], [40, -30]], two_('x', 'y'), 'agree', rng) } } };
  m.animations.raise = {
    bones: { lifter: { translate: keyed(times(0, 1.2), [[0, 0], [-20, 15]], two_('x', 'y'), 'linear', rng) } },
    transform: { lift: mixKeys(rng, { mixRotate: 1, mixX: 1 }, 'agree') },
  };
  return { model: m };
}

// (b) three deep: each constraint's bones below the next one's, ordered from the lowest up; the
// two upper ones are mixed in by an animation each.
function orderChain(rng) {
  const m = newModel(rng);
  const bones = chain(m, 'link', 'root', 4, { y: 30, rotation: 70, length: 30 });
  m.bones.push({ name: 'pin', parent: 'root', x: 70, y: 40 }, { name: 'mid-target', parent: 'root', x: -60, y: 90, rotation: 40 },
    { name: 'top-target', parent: 'root', x: 20, y: 140, rotation: -30 });
  for (const b of bones) regionOn(m, `${b}-img`, b, `${b}-img`, [30, 10]);
  m.transform = [
    { name: 'low', order: 0, bones: [bones[3]], target: 'pin', mixRotate: 0.5, mixX: -1, mixScaleX: 0, mixShearY: 0 },
    { name: 'mid', order: 1, bones: [bones[2]], target: 'mid-target', ...NO_MIX },
    { name: 'top', order: 2, bones: [bones[1]], target: 'top-target', ...NO_MIX },
  ];
  m.animations.bend = { bones: {
    [bones[0]]: { rotate: keyed(times(0, 0.7, 1.4), [[0], [20], [-15]], one('value'), 'agree', rng) },
    pin: { translate: keyed(times(0, 1.4), [[0, 0], [-30, 20]], two_('x', 'y'), 'linear', rng) },
  } };
  m.animations['mid-on'] = { transform: { mid: mixKeys(rng, { mixRotate: 1, mixX: 0.5 }) } };
  m.animations['top-on'] = { transform: { top: mixKeys(rng, { mixRotate: 0.5, mixX: 1 }, 'agree') } };
  return { model: m };
}

// (c) the other kinds as either constraint: a local relative transform below a one-bone IK, and a
// one-bone IK below a local transform whose rotate mix is already away from 0 in the setup pose.
function orderKinds(rng) {
  const m = newModel(rng);
  const tail = chain(m, 'tail', 'root', 2, { x: -60, y: 40, rotation: 100, length: 30 });
  const arm = chain(m, 'limb', 'root', 2, { x: 60, y: 40, rotation: 60, length: 30 });
  m.bones.push({ name: 'aim-target', parent: 'root', x: -110, y: 60 }, { name: 'wag', parent: 'root', x: -20, y: 120, rotation: 30 },
    { name: 'grab-target', parent: 'root', x: 120, y: 110 }, { name: 'tilt-source', parent: 'root', x: 90, y: 20, rotation: -20 });
  for (const b of [...tail, ...arm]) regionOn(m, `${b}-img`, b, `${b}-img`, [30, 10]);
  m.ik = [
    { name: 'grab', order: 1, bones: [arm[1]], target: 'grab-target', mix: 0.9 },
    { name: 'aim', order: 2, bones: [tail[0]], target: 'aim-target', mix: 0 },
  ];
  m.transform = [
    { name: 'wag-follow', order: 0, bones: [tail[1]], target: 'wag', local: true, relative: true, mixRotate: 1, mixX: 0.5, mixScaleX: 0, mixShearY: 0 },
    { name: 'tilt', order: 3, bones: [arm[0]], target: 'tilt-source', local: true, mixRotate: 0.3, mixX: 0, mixScaleX: 0, mixShearY: 0 },
  ];
  m.animations.swing = { bones: {
    wag: { rotate: keyed(times(0, 0.8, 1.6), [[0], [40], [-20]], one('value'), 'agree', rng) },
    'grab-target': { translate: keyed(times(0, 1.6), [[0, 0], [-40, 30]], two_('x', 'y'), 'linear', rng) },
  } };
  m.animations.point = {
    bones: { 'aim-target': { translate: keyed(times(0, 1.2), [[0, 0], [20, 50]], two_('x', 'y'), 'agree', rng) } },
    ik: { aim: ikMixKeys(rng) },
  };
  m.animations.lean = { transform: { tilt: keyed(times(0, 1), [[0.3], [0]], (v) => ({ mixRotate: num(v[0], 3), mixX: 0, mixScaleX: 0, mixShearY: 0 }), 'agree', rng, (v) => [v[0], 0, 0, 0, 0, 0]) } };
  return { model: m };
}

// (d) two-bone IK whose child sits a little off its parent's axis, stretching in one animation:
// 4.x leaves the offset out while stretching, 3.8 and 3.7 keep it while the parent scales uniformly.
function ikStretchOffset(rng) {
  const m = newModel(rng);
  const leg = chain(m, 'thigh', 'root', 2, { y: 90, rotation: -90, length: 40 });
  m.bones.find((b) => b.name === leg[1]).y = -0.32;
  m.bones.push({ name: 'foot', parent: 'root', x: 20, y: 30 });
  for (const b of leg) regionOn(m, `${b}-img`, b, `${b}-img`, [40, 12]);
  m.ik = [{ name: 'knee', bones: leg, target: 'foot', bendPositive: false }];
  m.animations.reach = {
    bones: { foot: { translate: keyed(times(0, 0.6, 1.2), [[0, 0], [30, -60], [-20, -40]], two_('x', 'y'), 'agree', rng) } },
    ik: { knee: [{ bendPositive: false, stretch: true }, { time: 1.2, bendPositive: false, stretch: true }] },
  };
  m.animations.step = { bones: { foot: { translate: keyed(times(0, 1), [[0, 0], [-25, 20]], two_('x', 'y'), 'linear', rng) } } };
  return { model: m };
}

// (e) animations whose last keys are physics or inherit keys, which the older forms drop (so that
// the animation would end early), and one of physics keys only, which cannot keep its length.
function lastKeysLost(rng) {
  const m = newModel(rng);
  m.bones.push({ name: 'body', parent: 'root', y: 30, length: 40, rotation: 70, scaleX: 1.3 },
    { name: 'tail', parent: 'body', x: 40, length: 30 }, { name: 'tip', parent: 'tail', x: 30, length: 20, inherit: 'noScale' });
  for (const b of ['body', 'tail', 'tip']) regionOn(m, `${b}-img`, b, `${b}-img`, [30, 10]);
  m.physics = [{ name: 'tail-sway', bone: 'tail', rotate: 1, inertia: 0.5, strength: 100, damping: 0.9 }];
  m.animations.sway = {
    bones: { body: { rotate: keyed(times(0, 0.5, 1), [[0], [30], [-10]], one('value'), 'agree', rng) } },
    physics: { 'tail-sway': { mix: keyed(times(0, 0.8, 1.6), [[1], [0.4], [1]], one('value'), 'linear', rng) } },
  };
  m.animations.twist = { bones: {
    tail: { rotate: keyed(times(0, 0.8), [[0], [-40]], one('value'), 'agree', rng) },
    tip: { inherit: [{ time: 0.4, inherit: 'onlyTranslation' }, { time: 1.3 }] },
  } };
  m.animations.gust = { physics: { '': { wind: keyed(times(0, 0.7), [[0], [25]], one('value'), 'linear', rng) } } };
  m.animations.rest = { bones: { body: { rotate: keyed(times(0, 1), [[0], [15]], one('value'), 'linear', rng) } } };
  return { model: m };
}

// Skin-only bones and constraints -----------------------------------------------------------------

function skinRequired(rng) {
  const m = newModel(rng);
  m.bones.push({ name: 'body', parent: 'root', y: 40, length: 40 }, { name: 'cape', parent: 'body', x: 40, length: 30, skin: true },
    { name: 'cape-target', parent: 'root', x: 60, y: 20, skin: true }, { name: 'sword', parent: 'body', x: 20, length: 50, skin: true });
  regionOn(m, 'body-img', 'body', 'body-img');
  m.slots.push({ name: 'cape', bone: 'cape', attachment: 'cape' }, { name: 'sword', bone: 'sword', attachment: 'sword' });
  addAttachment(m, 'caped', 'cape', 'cape', { x: 15, width: 30, height: 40 });
  addAttachment(m, 'armed', 'sword', 'sword', { x: 25, width: 50, height: 8 });
  m.ik = [{ name: 'cape-ik', bones: ['cape'], target: 'cape-target', skin: true }];
  m.transform = [{ name: 'sword-follow', order: 1, bones: ['sword'], target: 'body', skin: true, mixRotate: 1, mixX: 0, mixScaleX: 0, mixShearY: 0, rotation: 45 }];
  m.skins.find((s) => s.name === 'caped').bones = ['cape', 'cape-target'];
  m.skins.find((s) => s.name === 'caped').ik = ['cape-ik'];
  m.skins.find((s) => s.name === 'armed').bones = ['sword'];
  m.skins.find((s) => s.name === 'armed').transform = ['sword-follow'];
  m.skins.push({ name: 'bones-only', bones: ['sword'] });
  m.animations.sway = { bones: {
    body: { rotate: keyed(times(0, 1), [[0], [30]], one('value'), 'agree', rng) },
    'cape-target': { translate: keyed(times(0, 1), [[0, 0], [-20, 30]], two_('x', 'y'), 'linear', rng) },
  } };
  return { model: m };
}

// Sequences (4.1+) ----------------------------------------------------------------------------

const MODES = ['hold', 'once', 'loop', 'pingpong', 'onceReverse', 'loopReverse', 'pingpongReverse'];

function sequences(rng) {
  const m = newModel(rng);
  m.bones.push({ name: 'fx', parent: 'root', y: 30 });
  MODES.forEach((mode, i) => {
    const slot = `seq-${mode}`;
    m.slots.push({ name: slot, bone: 'fx', attachment: 'flame' });
    const sequence = { count: 4 + (i % 3), ...(i % 2 ? { start: 0 } : {}), ...(i % 3 === 0 ? { digits: 2 } : {}), ...(i === 2 ? { setup: 2 } : {}) };
    if (i % 2 === 0) addAttachment(m, 'default', slot, 'flame', { path: `fx/flame-${mode}`, x: i * 20, width: 20, height: 30, sequence });
    else addAttachment(m, 'default', slot, 'flame', { type: 'mesh', path: `fx/smoke-${mode}`, ...gridMesh(20, 30, 1, 1, { cx: i * 20 }), sequence });
  });
  // A linked mesh following a sequence mesh's timelines, and one that does not.
  m.slots.push({ name: 'linked-follow', bone: 'fx', attachment: 'linked' }, { name: 'linked-own', bone: 'fx', attachment: 'linked' });
  addAttachment(m, 'default', 'linked-follow', 'linked', { type: 'linkedmesh', path: 'fx/spark', parent: 'flame', skin: 'default', width: 20, height: 30, sequence: { count: 5, digits: 2 } });
  // A linked mesh's parent lives in the same slot.
  addAttachment(m, 'default', 'linked-follow', 'flame', { type: 'mesh', path: 'fx/spark-base', ...gridMesh(20, 30, 1, 1), sequence: { count: 5, digits: 2 } });
  addAttachment(m, 'default', 'linked-own', 'flame', { type: 'mesh', path: 'fx/ember-base', ...gridMesh(20, 30, 1, 1), sequence: { count: 3 } });
  addAttachment(m, 'default', 'linked-own', 'linked', { type: 'linkedmesh', path: 'fx/ember', parent: 'flame', timelines: false, width: 20, height: 30, sequence: { count: 3 } });
  const attachments = { default: {} };
  MODES.forEach((mode, i) => {
    attachments.default[`seq-${mode}`] = { flame: { sequence: [
      { mode, index: i % 3, delay: 0.0667 },
      { time: 0.9, mode: MODES[(i + 3) % MODES.length], index: 1, delay: 0.1 },
      { time: 1.6, mode, delay: 0.05 },
    ] } };
  });
  attachments.default['linked-follow'] = { flame: { sequence: [{ mode: 'loop', delay: 0.1 }] } };
  attachments.default['linked-own'] = { flame: { sequence: [{ mode: 'pingpong', delay: 0.0833 }] }, linked: { sequence: [{ time: 0.2, mode: 'once', delay: 0.15 }] } };
  m.animations.play = {
    slots: {
      'seq-loop': { attachment: [{ time: 0.5 }, { time: 0.7, name: 'flame' }] },
      'seq-once': { rgba: colorKeys(times(0, 1), ['ffffffff', 'ff000080'], 'color', 'agree', rng) },
    },
    attachments,
  };
  m.animations.idle = { attachments: { default: { 'seq-hold': { flame: { sequence: [{ time: 0.2, index: 3 }] } } } } };
  return { model: m };
}

// Solver differences ------------------------------------------------------------------------------

// Constraints the 3.x and 4.x solvers pose differently from the same values (solver-differences.mjs
// lists how): the rollback must carry them exactly; the comparison measures the bones they pose
// apart, and fails where a difference it does not know shows.
function solverEdges(rng) {
  const m = newModel(rng);
  m.bones.push(
    { name: 'base', parent: 'root', y: 60, rotation: 30, scaleX: 1.4, scaleY: 0.8, length: 40 },
    { name: 'only-translation', parent: 'base', x: 40, length: 30, inherit: 'onlyTranslation' },
    { name: 'no-rotation', parent: 'base', x: 20, y: 10, length: 30, inherit: 'noRotationOrReflection' },
    // A parent whose world matrix gets all but singular under a one-bone IK.
    { name: 'flat', parent: 'root', x: -40, y: -50, rotation: 20, length: 20 },
    { name: 'on-flat', parent: 'flat', x: 20, length: 25 },
    { name: 'target-a', parent: 'root', x: 80, y: 100 }, { name: 'target-b', parent: 'root', x: 40, y: 40 },
    { name: 'target-c', parent: 'root', x: 120, y: -40 },
  );
  // Two-bone IK: stretching, with the child off its parent's axis; and with a child that
  // inherits no scale.
  const stretch = chain(m, 'stretch', 'root', 2, { x: -80, y: 20, length: 30 });
  m.bones.find((b) => b.name === stretch[1]).y = 6;
  const noScale = chain(m, 'no-scale', 'root', 2, { x: 60, y: -30, rotation: 40, length: 30 });
  m.bones.find((b) => b.name === noScale[1]).inherit = 'noScale';
  // A local relative transform constraint following a bone that turns past half a turn.
  m.bones.push({ name: 'spinner', parent: 'root', x: -100, y: 90, length: 20 }, { name: 'follower', parent: 'root', x: -70, y: 90, length: 20 });
  // Fixed spacing along a path, on bones their parent scales.
  m.bones.push({ name: 'path-bone', parent: 'root', y: 40 }, { name: 'wide', parent: 'root', x: -60, y: -60, scaleX: 1.5, scaleY: 1.5 });
  const fixed = chain(m, 'fixed', 'wide', 3, { length: 20 });
  m.slots.push({ name: 'path', bone: 'path-bone', attachment: 'path' });
  addAttachment(m, 'default', 'path', 'path', pathAttachment());
  for (const b of ['only-translation', 'no-rotation', 'on-flat', ...stretch, ...noScale, 'follower', ...fixed]) regionOn(m, `${b}-img`, b, `${b}-img`, [30, 10]);
  m.ik = [
    { name: 'only-translation', order: 0, bones: ['only-translation'], target: 'target-a', mix: 0.7 },
    { name: 'no-rotation', order: 1, bones: ['no-rotation'], target: 'target-a', mix: 0.7 },
    { name: 'stretch', order: 2, bones: stretch, target: 'target-b', stretch: true },
    { name: 'no-scale', order: 3, bones: noScale, target: 'target-c', mix: 0.6 },
    { name: 'flat', order: 4, bones: ['on-flat'], target: 'target-b', mix: 0.8 },
  ];
  m.transform = [{ name: 'follow', order: 5, bones: ['follower'], target: 'spinner', local: true, relative: true, mixRotate: 0.5, mixX: 0, mixScaleX: 0, mixShearY: 0 }];
  m.path = [{ name: 'fixed', order: 6, bones: fixed, target: 'path', spacingMode: 'fixed', spacing: 30, position: 0.2, mixRotate: 1, mixX: 1 }];
  m.animations.pull = {
    bones: {
      'target-a': { translate: keyed(times(0, 0.8, 1.6), [[0, 0], [-90, -40], [30, 20]], two_('x', 'y'), 'agree', rng) },
      'target-b': { translate: keyed(times(0, 1, 1.6), [[0, 0], [-150, 60], [20, -10]], two_('x', 'y'), 'linear', rng) },
      'target-c': { translate: keyed(times(0, 1.2), [[0, 0], [-60, 50]], two_('x', 'y'), 'agree', rng) },
      flat: { scaley: keyed(times(0, 0.5, 1), [[1], [0.00005], [1]], (v) => ({ value: v[0] }), 'linear', rng) },
      spinner: { rotate: keyed(times(0, 1.6), [[0], [400]], one('value'), 'linear', rng) },
      'path-bone': { rotate: keyed(times(0, 1.6), [[0], [25]], one('value'), 'agree', rng) },
    },
    path: { fixed: { position: keyed(times(0, 1.6), [[0.2], [0.6]], one('value'), 'linear', rng) } },
  };
  return { model: m };
}

// Lost on purpose -----------------------------------------------------------------------------

function inheritTimelines(rng) {
  const m = newModel(rng);
  m.bones.push({ name: 'parent', parent: 'root', y: 30, rotation: 40, scaleX: 1.5, length: 40 }, { name: 'child', parent: 'parent', x: 40, length: 30, inherit: 'noScale' });
  regionOn(m, 'child-img', 'child', 'child-img');
  regionOn(m, 'parent-img', 'parent', 'parent-img');
  m.animations.switch = { bones: {
    parent: { rotate: keyed(times(0, 1.5), [[0], [90]], one('value'), 'linear', rng) },
    child: { inherit: [{ time: 0.3, inherit: 'onlyTranslation' }, { time: 0.8 }, { time: 1.2, inherit: 'noRotationOrReflection' }] },
  } };
  // An animation without inherit keys must still come back exactly.
  m.animations.plain = { bones: { parent: { rotate: keyed(times(0, 1), [[0], [-60]], one('value'), 'agree', rng) } } };
  return { model: m };
}

export const FIXTURES = [
  { name: 'bone-timelines', since: '4.0', build: boneTimelines },
  { name: 'slot-colors', since: '4.0', build: slotColors },
  { name: 'attachments', since: '4.0', build: attachments },
  { name: 'deform', since: '4.0', build: deform },
  { name: 'ik', since: '4.0', build: (r) => ik(r) },
  { name: 'transform', since: '4.0', build: (r) => transform(r) },
  { name: 'path', since: '4.0', build: (r) => path(r) },
  { name: 'constraint-order', since: '4.0', build: (r) => constraintOrder(r) },
  { name: 'sequences', since: '4.1', build: sequences },
  { name: 'solver-edges', since: '4.0', build: solverEdges, lost: { ikStretchOffset: ['3.8', '3.7'] } },
  { name: 'physics', since: '4.2', build: (r) => constraintOrder(r, { physics: true }), lost: { physics: OLDER } },
  { name: 'inherit', since: '4.2', build: inheritTimelines, lost: { inherit: OLDER } },
  { name: 'skin-required', since: '4.0', build: skinRequired, lost: { skinRequired: BELOW_38 } },
  { name: 'ik-softness', since: '4.0', build: (r) => ik(r, { softness: true }), lost: { softness: BELOW_38 } },
  { name: 'uniform-stretch', since: '4.0', build: (r) => ik(r, { uniformStretch: true }), lost: { uniformStretch: OLDER } },
  { name: 'mix-xy', since: '4.0', build: (r) => { const t = transform(r, { unequal: true }); const p = path(r, { unequal: true }); return mergeModels(t, p); }, lost: { mixXY: OLDER } },
  { name: 'proportional', since: '4.0', build: (r) => path(r, { proportionalUnequal: true }), lost: { proportional: OLDER } },
  { name: 'order-world', since: '4.0', build: orderWorld, lost: { constraintOrder: OLDER } },
  { name: 'order-chain', since: '4.0', build: orderChain, lost: { constraintOrder: OLDER } },
  { name: 'order-kinds', since: '4.0', build: orderKinds, lost: { constraintOrder: OLDER } },
  { name: 'ik-stretch-offset', since: '4.0', build: ikStretchOffset, lost: { ikStretchOffset: ['3.8', '3.7'] } },
  { name: 'last-keys', since: '4.2', build: lastKeysLost, lost: { physics: OLDER, inherit: OLDER, shorter: OLDER } },
];

// Puts a second fixture's bones, slots, constraints and animations beside the first's.
function mergeModels(a, b) {
  const m = a.model, n = b.model;
  const rename = (s) => `p-${s}`;
  for (const bone of n.bones.slice(1)) m.bones.push({ ...bone, name: rename(bone.name), parent: bone.parent === 'root' ? 'root' : rename(bone.parent) });
  for (const slot of n.slots) m.slots.push({ ...slot, name: rename(slot.name), bone: rename(slot.bone) });
  for (const [slot, atts] of Object.entries(n.skins[0].attachments)) for (const [k, v] of Object.entries(atts)) addAttachment(m, 'default', rename(slot), k, v);
  const base = (m.transform?.length ?? 0) + (m.ik?.length ?? 0);
  m.path = n.path.map((p) => ({ ...p, order: base + p.order, bones: p.bones.map(rename), target: rename(p.target) }));
  for (const [name, anim] of Object.entries(n.animations)) {
    m.animations[`path-${name}`] = {
      bones: Object.fromEntries(Object.entries(anim.bones ?? {}).map(([k, v]) => [rename(k), v])),
      path: anim.path,
    };
  }
  return { model: m };
}

export { hex };
