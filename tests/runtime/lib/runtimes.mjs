// Loads the official Spine runtimes side by side (spine-core 4.0/4.1/4.2, pixi-spine's 3.8/3.7 ports,
// and its 3.6/3.5 ports through runtimes-legacy.mjs)
// behind one small interface: read an atlas, load a skeleton without textures, pose it.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { watchSolvers } from './solver-differences.mjs';
import { LEGACY_VERSIONS, loadLegacyCore, makeLegacyAdapter } from './runtimes-legacy.mjs';

export { LEGACY_VERSIONS };

const require = createRequire(import.meta.url);

export const NEW_VERSIONS = ['4.0', '4.1', '4.2'];
export const OLD_VERSIONS = ['3.8', '3.7'];
export const ALL_VERSIONS = [...OLD_VERSIONS, ...LEGACY_VERSIONS, ...NEW_VERSIONS];

const cache = new Map();

// spine-core 4.0's ES build imports without file extensions, which Node refuses; its IIFE build
// runs anywhere and defines one global "spine".
function loadIife(pkg) {
  const file = require.resolve(`${pkg}/dist/iife/spine-core.js`);
  return new Function(`${readFileSync(file, 'utf8')}\nreturn spine;`)();
}

async function loadModule(version) {
  switch (version) {
    case '4.0': return loadIife('spine-core-4.0');
    case '4.1': return import('spine-core-4.1');
    case '4.2': return import('spine-core-4.2');
    case '3.8': return import('@pixi-spine/runtime-3.8');
    case '3.7': return import('@pixi-spine/runtime-3.7');
    default: throw new Error(`unknown runtime version ${version}`);
  }
}

export async function loadRuntime(version) {
  if (!cache.has(version) && LEGACY_VERSIONS.includes(version)) {
    cache.set(version, makeLegacyAdapter(version, loadLegacyCore(version), { regionSource, snapshotOf }));
  }
  if (!cache.has(version)) {
    const mod = await loadModule(version);
    let base = null;
    if (OLD_VERSIONS.includes(version)) {
      base = await import('@pixi-spine/base');
      // pixi-spine flips y for the screen by default; the official runtimes do not.
      base.settings.yDown = false;
    }
    const pixi = OLD_VERSIONS.includes(version) ? await import('@pixi/core') : null;
    cache.set(version, makeAdapter(version, mod, base, pixi));
  }
  return cache.get(version);
}

const at = (v, min) => Number(v) >= Number(min);

// A region good enough for every attachment computation, with no texture behind it.
// Region lookup for an attachment loader: the atlas's region (read with the runtime's own
// readAtlas) when an atlas is given, a unit region otherwise.
function regionSource(readAtlas, atlasText) {
  if (atlasText == null) return (path) => fakeRegion(path);
  const regions = new Map(readAtlas(atlasText).map((r) => [r.name, r]));
  return (path, what) => {
    const r = regions.get(path);
    if (!r) throw new Error(`Region not found in atlas: ${path} (${what})`);
    return fakeRegion(path, r);
  };
}

function fakeRegion(name, r = {}) {
  const width = r.width ?? 1, height = r.height ?? 1;
  const degrees = r.degrees ?? 0;
  return {
    name,
    page: { name: r.page ?? 'fake', width: 1, height: 1 },
    x: r.x ?? 0, y: r.y ?? 0, width, height,
    originalWidth: r.originalWidth ?? width, originalHeight: r.originalHeight ?? height,
    offsetX: r.offsetX ?? 0, offsetY: r.offsetY ?? 0,
    degrees, rotate: degrees === 90,
    u: 0, v: 0, u2: 1, v2: 1, index: r.index ?? -1,
    texture: null, renderObject: null,
  };
}

// Normalized region record used by every atlas comparison.
function regionRecord(r, page) {
  return {
    name: r.name, page,
    x: r.x, y: r.y, width: r.width, height: r.height,
    degrees: r.degrees, originalWidth: r.originalWidth, originalHeight: r.originalHeight,
    offsetX: r.offsetX, offsetY: r.offsetY, index: r.index,
    split: r.split, pad: r.pad,
  };
}

function makeAdapter(version, rt, base, pixi) {
  const isNew = NEW_VERSIONS.includes(version);
  if (isNew) watchSolvers(rt, version);

  function readAtlas(text) {
    if (isNew) {
      const atlas = new rt.TextureAtlas(text);
      return atlas.regions.map((r) => {
        const rec = regionRecord(r, r.page.name);
        const names = r.names || [];
        for (const key of ['split', 'pad']) {
          const i = names.indexOf(key);
          rec[key] = i >= 0 ? Array.from(r.values[i]) : undefined;
        }
        return rec;
      });
    }
    const atlas = new base.TextureAtlas(text, (name, done) =>
      done(new pixi.BaseTexture(null, { width: 1024, height: 1024 })));
    // pixi-spine's reader keeps no split/pad: leave them undefined.
    return atlas.regions.map((r) => regionRecord(r, r.page.name));
  }

  function attachmentLoader(lookup) {
    const loadSequence = (name, basePath, sequence) => {
      for (let i = 0; i < sequence.regions.length; i++)
        sequence.regions[i] = lookup(sequence.getPath(basePath, i), `sequence ${name}`);
    };
    return {
      newRegionAttachment(skin, name, path, sequence) {
        const a = at(version, '4.1') ? new rt.RegionAttachment(name, path) : new rt.RegionAttachment(name);
        if (sequence) loadSequence(name, path, sequence);
        else a.region = lookup(path, `region attachment ${name}`);
        return a;
      },
      newMeshAttachment(skin, name, path, sequence) {
        const a = at(version, '4.1') ? new rt.MeshAttachment(name, path) : new rt.MeshAttachment(name);
        if (sequence) loadSequence(name, path, sequence);
        else a.region = lookup(path, `mesh attachment ${name}`);
        return a;
      },
      newBoundingBoxAttachment: (skin, name) => new rt.BoundingBoxAttachment(name),
      newPathAttachment: (skin, name) => new rt.PathAttachment(name),
      newPointAttachment: (skin, name) => new rt.PointAttachment(name),
      newClippingAttachment: (skin, name) => new rt.ClippingAttachment(name),
    };
  }

  function forEachAttachment(data, fn) {
    for (const skin of data.skins) {
      if (isNew || version === '3.8') {
        for (const entry of skin.getAttachments()) fn(entry.attachment, skin);
      } else {
        for (const slotAttachments of skin.attachments)
          for (const key in slotAttachments ?? {}) fn(slotAttachments[key], skin);
      }
    }
  }

  function load(json, atlasText = null) {
    const text = typeof json === 'string' ? json : JSON.stringify(json);
    const root = typeof json === 'string' ? JSON.parse(json) : json;
    const loader = new rt.SkeletonJson(attachmentLoader(regionSource(readAtlas, atlasText)));
    const errors = [];
    const origError = console.error;
    // pixi-spine only logs a version mismatch; keep it as a finding instead of noise.
    console.error = (...args) => errors.push(args.join(' '));
    let data;
    try {
      data = loader.readSkeletonData(text);
    } finally {
      console.error = origError;
    }
    if (!isNew) {
      // pixi-spine draws regions as sprites and never computes their corner offsets.
      forEachAttachment(data, (a) => { if (a instanceof rt.RegionAttachment) a.updateOffset(); });
    } else {
      rereadTransformTimelines(rt, data, root);
    }
    return { version, rt, data, warnings: errors };
  }

  function imageOf(slot, a) {
    if (!a) return null;
    if (a instanceof rt.RegionAttachment || a instanceof rt.MeshAttachment) {
      if (isNew && a.sequence) {
        let index = slot.sequenceIndex;
        if (index === -1) index = a.sequence.setupIndex;
        if (index >= a.sequence.regions.length) index = a.sequence.regions.length - 1;
        return a.sequence.getPath(a.path, index);
      }
      return a.path;
    }
    const kind = a instanceof rt.BoundingBoxAttachment ? 'boundingbox'
      : a instanceof rt.ClippingAttachment ? 'clipping'
        : a instanceof rt.PathAttachment ? 'path'
          : a instanceof rt.PointAttachment ? 'point' : 'other';
    return `${kind}:${a.name}`;
  }

  function boneMatrix(bone) {
    if (isNew) return [bone.worldX, bone.worldY, bone.a, bone.b, bone.c, bone.d];
    const m = bone.matrix; // pixi's matrix keeps Spine's b and c swapped
    return [m.tx, m.ty, m.a, m.c, m.b, m.d];
  }

  function worldVertices(slot, a) {
    if (!a) return null;
    if (a instanceof rt.RegionAttachment) {
      const out = new Float32Array(8);
      a.computeWorldVertices(at(version, '4.1') ? slot : slot.bone, out, 0, 2);
      return Array.from(out);
    }
    if (a instanceof rt.PointAttachment) {
      const p = { x: 0, y: 0 };
      a.computeWorldPosition(slot.bone, p);
      return [p.x, p.y];
    }
    if (a.worldVerticesLength > 0 && typeof a.computeWorldVertices === 'function') {
      const out = new Float32Array(a.worldVerticesLength);
      a.computeWorldVertices(slot, 0, a.worldVerticesLength, out, 0, 2);
      return Array.from(out);
    }
    return null;
  }

  // Every constraint's mixes to 0 (physics too): the bones keep the pose the timelines give them.
  function constraintsOff(skeleton) {
    for (const c of skeleton.ikConstraints) c.mix = 0;
    if (isNew) {
      for (const c of skeleton.transformConstraints) Object.assign(c, { mixRotate: 0, mixX: 0, mixY: 0, mixScaleX: 0, mixScaleY: 0, mixShearY: 0 });
      for (const c of skeleton.pathConstraints) Object.assign(c, { mixRotate: 0, mixX: 0, mixY: 0 });
      for (const c of skeleton.physicsConstraints ?? []) c.mix = 0;
    } else {
      for (const c of skeleton.transformConstraints) Object.assign(c, { rotateMix: 0, translateMix: 0, scaleMix: 0, shearMix: 0 });
      for (const c of skeleton.pathConstraints) Object.assign(c, { rotateMix: 0, translateMix: 0 });
    }
  }

  // Poses one animation at the given ascending times, each from the setup pose. With
  // physics 'update' (4.2) the simulation steps through the times in order, as a game would.
  // With constraints 'off' every constraint's mixes are 0 when the world transforms are
  // updated, and physics does not run.
  function pose(loaded, { animation, skin, times, physics = 'none', constraints = 'on' }) {
    if (constraints === 'off') physics = 'none';
    const skeleton = new rt.Skeleton(loaded.data);
    if (skin) skeleton.setSkinByName(skin);
    const anim = loaded.data.findAnimation(animation);
    if (!anim) throw new Error(`animation not found: ${animation}`);
    const { MixBlend, MixDirection } = isNew ? rt : base;
    const hasPhysics = version === '4.2' && loaded.data.physicsConstraints.length > 0;
    const out = [];
    let last = -1, lastTime = 0;
    for (const t of times) {
      skeleton.setToSetupPose();
      const events = [];
      anim.apply(skeleton, last, t, false, events, 1, MixBlend.setup, MixDirection.mixIn);
      last = t;
      if (constraints === 'off') constraintsOff(skeleton);
      if (isNew) skeleton.solverNotes = [];
      if (version === '4.2') {
        let mode = rt.Physics.none;
        if (hasPhysics && physics === 'update') {
          skeleton.update(t - lastTime);
          mode = out.length === 0 ? rt.Physics.reset : rt.Physics.update;
        }
        skeleton.updateWorldTransform(mode);
      } else {
        skeleton.updateWorldTransform();
      }
      lastTime = t;
      out.push(snapshotOf(skeleton, events, { boneMatrix, imageOf, worldVertices }));
    }
    return out;
  }

  function skinNames(loaded) {
    return loaded.data.skins.map((s) => s.name);
  }

  function animationNames(loaded) {
    return loaded.data.animations.map((a) => a.name);
  }

  return { version, isNew, rt, readAtlas, load, pose, skinNames, animationNames };
}

// One pose as the comparison reads it; the adapters say how a bone, an image and vertices read.
export function snapshotOf(skeleton, events, { boneMatrix, imageOf, worldVertices }) {
  const bones = new Map(), rotations = new Map();
  for (const bone of skeleton.bones) {
    const active = bone.active === undefined ? true : bone.active;
    bones.set(bone.data.name, active ? boneMatrix(bone) : null);
    rotations.set(bone.data.name, bone.rotation);
  }
  const slots = new Map();
  for (const slot of skeleton.slots) {
    if (slot.bone.active === false) { slots.set(slot.data.name, null); continue; }
    const a = slot.getAttachment();
    const c = slot.color, d = slot.darkColor;
    slots.set(slot.data.name, {
      color: [c.r, c.g, c.b, c.a],
      dark: d ? [d.r, d.g, d.b] : null,
      image: imageOf(slot, a),
      vertices: worldVertices(slot, a),
    });
  }
  return {
    bones, slots, rotations,
    // The bones spine-core's solvers posed where the 3.x solvers pose them otherwise.
    solverNotes: skeleton.solverNotes ?? [],
    drawOrder: skeleton.drawOrder.map((s) => s.data.name),
    events: events.map((e) => `${e.data.name}(${e.intValue},${fmt(e.floatValue)},${e.stringValue ?? ''})`),
  };
}

function fmt(n) {
  return Number.isInteger(n) ? String(n) : n.toPrecision(6);
}

// spine-core 4.0-4.2 read every transform key's mixShearY from the first key (the reader assigns
// mixScaleX twice where mixShearY is meant). The export means what spine-libgdx 4.1+ reads, so
// the transform timelines are read again here, correctly, through the runtime's own timeline API.
function rereadTransformTimelines(rt, data, root) {
  for (const [animName, animMap] of Object.entries(root.animations ?? {})) {
    if (!animMap.transform) continue;
    const anim = data.findAnimation(animName);
    for (const [name, keys] of Object.entries(animMap.transform)) {
      if (!keys || keys.length === 0) continue;
      const index = data.transformConstraints.findIndex((c) => c.name === name);
      const i = anim.timelines.findIndex((t) => t instanceof rt.TransformConstraintTimeline
        && (t.constraintIndex ?? t.transformConstraintIndex) === index);
      if (i < 0) continue;
      anim.timelines[i] = readTransformTimeline(rt, keys, index);
    }
  }
}

function readTransformTimeline(rt, keys, index) {
  const timeline = new rt.TransformConstraintTimeline(keys.length, keys.length * 6, index);
  const values = (k) => {
    const mixX = k.mixX ?? 1, mixScaleX = k.mixScaleX ?? 1;
    return [k.mixRotate ?? 1, mixX, k.mixY ?? mixX, mixScaleX, k.mixScaleY ?? mixScaleX, k.mixShearY ?? 1];
  };
  let bezier = 0;
  for (let frame = 0; frame < keys.length; frame++) {
    const key = keys[frame], time = key.time ?? 0, v = values(key);
    timeline.setFrame(frame, time, ...v);
    const next = keys[frame + 1];
    if (!next || !key.curve) continue;
    if (key.curve === 'stepped') { timeline.setStepped(frame); continue; }
    const time2 = next.time ?? 0, v2 = values(next);
    for (let c = 0; c < 6; c++) {
      const [cx1, cy1, cx2, cy2] = key.curve.slice(c * 4, c * 4 + 4);
      timeline.setBezier(bezier++, frame, c, time, v[c], cx1, cy1, cx2, cy2, time2, v2[c]);
    }
  }
  timeline.shrink(bezier);
  return timeline;
}
