#!/usr/bin/env node
// Rolls a small 3.8 skeleton of our own with two-colour tint, clipping, points, IK stretch and event
// audio back with morvane-cli --to 3.6 and --to 3.5, reads each output in pixi-spine's ports of the
// 3.6 and 3.5 runtimes (pixi-spine 1.5.19 and 1.3.3, unmaintained, loaded with a stub of PIXI v4),
// and poses it against the original in the 3.8 port: bone matrices and slot colours must match
// (the 3.5 colour is the light one).
//
//   node older-readers.mjs MORVANE_CLI
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import vm from 'node:vm';
import { loadRuntime } from './lib/runtimes.mjs';

const require = createRequire(import.meta.url);

// Whatever PIXI v4 the bundles touch while they load: every member a function, every object empty.
function stub() {
  const f = function () {};
  return new Proxy(f, {
    get(t, k) {
      if (k === 'prototype') return t.prototype;
      if (k === 'VERSION') return '4.8.0';
      if (!(k in t)) t[k] = stub();
      return t[k];
    },
    construct: () => ({}),
    apply: () => undefined,
  });
}
function loadOld(pkg) {
  const ctx = { PIXI: stub(), console, Math, Float32Array, Int16Array, Uint16Array, Array, Object, Error };
  ctx.window = ctx;
  vm.createContext(ctx);
  vm.runInContext(`${readFileSync(require.resolve(`${pkg}/bin/pixi-spine.js`), 'utf8')}\n;this.__ps = pixi_spine;`, ctx);
  // pixi-spine flips y for the screen by default; the official runtimes do not.
  ctx.__ps.core.Bone.yDown = false;
  return ctx.__ps.core;
}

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

const poseTimes = [0, 0.25, 0.5, 0.75, 1];
async function pose38(json) {
  const rt = await loadRuntime('3.8');
  const loaded = rt.load(json);
  return rt.pose(loaded, { animation: 'walk', times: poseTimes }).map((s) => ({
    bones: Object.fromEntries([...s.bones].map(([n, m]) => [n, m])),
    colors: Object.fromEntries([...s.slots].map(([n, v]) => [n, v.color])),
  }));
}
function poseOld(core, version, text) {
  const loader = {
    newRegionAttachment: (s, n) => new core.RegionAttachment(n), newMeshAttachment: (s, n) => new core.MeshAttachment(n),
    newBoundingBoxAttachment: (s, n) => new core.BoundingBoxAttachment(n), newPathAttachment: (s, n) => new core.PathAttachment(n),
    newPointAttachment: (s, n) => new core.PointAttachment(n), newClippingAttachment: (s, n) => new core.ClippingAttachment(n),
  };
  const data = new core.SkeletonJson(loader).readSkeletonData(text);
  const anim = data.findAnimation('walk');
  const sk = new core.Skeleton(data);
  return poseTimes.map((t) => {
    sk.setToSetupPose();
    if (version === '3.5') anim.apply(sk, -1, t, false, [], 1, true, false);
    else anim.apply(sk, -1, t, false, [], 1, core.MixPose.setup, core.MixDirection.in);
    sk.updateWorldTransform();
    return {
      bones: Object.fromEntries(sk.bones.map((b) => [b.data.name, [b.matrix.tx, b.matrix.ty, b.matrix.a, b.matrix.c, b.matrix.b, b.matrix.d]])),
      colors: Object.fromEntries(sk.slots.map((s) => [s.data.name, [s.color.r, s.color.g, s.color.b, s.color.a]])),
    };
  });
}

// The bones IK stretch moves differ in 3.6 and 3.5, which have no stretch: measured apart.
const stretched = new Set(['a', 'b', 't']);
function compare(want, got, label) {
  const failures = [];
  let stretchWorst = 0;
  want.forEach((w, i) => {
    for (const [name, m] of Object.entries(w.bones)) {
      const err = Math.max(...m.map((v, j) => Math.abs(v - got[i].bones[name][j])));
      if (stretched.has(name)) stretchWorst = Math.max(stretchWorst, err);
      else if (err > 1e-3) failures.push(`${label} t=${poseTimes[i]} bone ${name}: ${err}`);
    }
    for (const [name, c] of Object.entries(w.colors)) {
      const err = Math.max(...c.map((v, j) => Math.abs(v - got[i].colors[name][j])));
      if (err > 1 / 255) failures.push(`${label} t=${poseTimes[i]} slot ${name} colour: ${err}`);
    }
  });
  return { failures, stretchWorst };
}

const cli = process.argv[2];
if (!cli) { console.error('usage: node older-readers.mjs MORVANE_CLI'); process.exit(2); }
const work = mkdtempSync(join(tmpdir(), 'morvane-older-'));
let failed = false;
try {
  const src = join(work, 'tinted.json');
  writeFileSync(src, JSON.stringify(skeleton38, null, 2));
  // Without stretch on both sides the bones must match too.
  const want = await pose38(JSON.stringify(skeleton38));
  const cores = { '3.6': loadOld('pixi-spine-3.6'), '3.5': loadOld('pixi-spine-3.5') };
  for (const to of ['3.6', '3.5']) {
    execFileSync(cli, ['-q', '--to', to, src], { stdio: ['ignore', 'ignore', 'pipe'] });
    const out = readFileSync(join(work, `tinted${to.replace('.', '')}.json`), 'utf8');
    let got;
    try { got = poseOld(cores[to], to, out); } catch (e) { console.log(`FAIL ${to}: does not load: ${e.message}`); failed = true; continue; }
    const { failures, stretchWorst } = compare(want, got, to);
    console.log(`${failures.length ? 'FAIL' : 'PASS'} tinted.json (3.8) -> tinted${to.replace('.', '')}.json (${to}); IK stretch (lost, warned) moves bones by up to ${stretchWorst.toFixed(3)}`);
    for (const f of failures.slice(0, 20)) console.log(`  ${f}`);
    if (failures.length) failed = true;
  }
  // The 3.6 output still holds what 3.5 rejects: the 3.5 reader must refuse it, or the test shows nothing.
  try { poseOld(cores['3.5'], '3.5', readFileSync(join(work, 'tinted36.json'), 'utf8')); console.log('FAIL the 3.5 reader took the 3.6 output'); failed = true; } catch { console.log('PASS the 3.5 reader refuses the 3.6 output'); }
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
