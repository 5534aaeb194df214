// pixi-spine's unmaintained ports of the 3.6 and 3.5 runtimes (pixi-spine 1.5.19 and 1.3.3,
// pinned as pixi-spine-3.6 and pixi-spine-3.5) behind the same small interface as the others in
// runtimes.mjs. Both are built for PIXI v4 and run here in a Node context with a stub of it.
//
// What differs from the 3.8/3.7 ports: 3.5's Animation.apply takes (setupPose, mixingOut) where
// 3.6 takes (MixPose, MixDirection); 3.5's region attachment has no geometry of its own (the port
// draws regions as sprites), so its corners are computed with 3.6's RegionAttachment code, the
// same sums the official 3.5 runtime does; 3.5 knows no point or clipping attachment and no dark
// colour. pixi-spine's 3.5 linked meshes keep no vertex count of their own (their parent's is
// used). The atlas readers keep a region's geometry only in the PIXI textures they make, so the
// stub's Rectangle and Texture keep what they are given and the region is read back from them.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import vm from 'node:vm';

const require = createRequire(import.meta.url);

export const LEGACY_VERSIONS = ['3.6', '3.5'];

// Whatever else of PIXI v4 the bundles touch while they load: every member a function, every
// object empty.
function stub() {
  const f = function () {};
  return new Proxy(f, {
    get(t, k) {
      if (k === 'prototype') return t.prototype;
      if (!(k in t)) t[k] = stub();
      return t[k];
    },
    construct: () => ({}),
    apply: () => undefined,
  });
}

class Rectangle {
  constructor(x = 0, y = 0, width = 0, height = 0) { Object.assign(this, { x, y, width, height }); }
  clone() { return new Rectangle(this.x, this.y, this.width, this.height); }
}
class Texture {
  constructor(baseTexture, frame, orig, trim, rotate) { Object.assign(this, { baseTexture, frame, orig, trim, rotate }); }
  _updateUvs() {}
}
class Matrix {
  constructor() { Object.assign(this, { a: 1, b: 0, c: 0, d: 1, tx: 0, ty: 0 }); }
}

export function loadLegacyCore(version) {
  const pkg = `pixi-spine-${version}`;
  const PIXI = stub();
  Object.assign(PIXI, { VERSION: '4.8.0', Rectangle, Texture, Matrix });
  const ctx = { PIXI, console, Math, Float32Array, Int16Array, Uint16Array, Array, Object, Error };
  ctx.window = ctx;
  vm.createContext(ctx);
  vm.runInContext(`${readFileSync(require.resolve(`${pkg}/bin/pixi-spine.js`), 'utf8')}\n;this.__ps = pixi_spine;`, ctx);
  // pixi-spine flips y for the screen by default; the official runtimes do not.
  ctx.__ps.core.Bone.yDown = false;
  return ctx.__ps.core;
}

// The region's fields as the port's atlas reader left them in its texture.
function regionOf(r) {
  const { frame, orig, trim, rotate } = r.texture;
  return {
    name: r.name, page: r.page.name,
    x: frame.x, y: frame.y, width: trim.width, height: trim.height,
    degrees: rotate ? 90 : 0, originalWidth: orig.width, originalHeight: orig.height,
    offsetX: trim.x, offsetY: orig.height - trim.height - trim.y, index: r.index,
    split: undefined, pad: undefined,
  };
}

export function makeLegacyAdapter(version, rt, { regionSource, snapshotOf }) {
  const v35 = version === '3.5';
  // 3.6's region geometry, borrowed for 3.5's attachments (see the top of the file).
  const region36 = v35 ? loadLegacyCore('3.6').RegionAttachment.prototype : null;

  function readAtlas(text) {
    const pages = (name, done) => done({ resolution: 1, hasLoaded: true, width: 1024, height: 1024 });
    const atlas = new rt.TextureAtlas(text, pages);
    return atlas.regions.map(regionOf);
  }

  function attachmentLoader(lookup) {
    const made = (Kind, name) => { if (!Kind) throw new Error(`${version} has no such attachment: ${name}`); return new Kind(name); };
    return {
      newRegionAttachment(skin, name, path) { const a = new rt.RegionAttachment(name); a.region = lookup(path, `region attachment ${name}`); return a; },
      newMeshAttachment(skin, name, path) { const a = new rt.MeshAttachment(name); a.region = lookup(path, `mesh attachment ${name}`); return a; },
      newBoundingBoxAttachment: (skin, name) => new rt.BoundingBoxAttachment(name),
      newPathAttachment: (skin, name) => new rt.PathAttachment(name),
      newPointAttachment: (skin, name) => made(rt.PointAttachment, name),
      newClippingAttachment: (skin, name) => made(rt.ClippingAttachment, name),
    };
  }

  function load(json, atlasText = null) {
    const text = typeof json === 'string' ? json : JSON.stringify(json);
    const data = new rt.SkeletonJson(attachmentLoader(regionSource(readAtlas, atlasText))).readSkeletonData(text);
    for (const skin of data.skins) {
      for (const slotAttachments of skin.attachments) {
        for (const key in slotAttachments ?? {}) {
          const a = slotAttachments[key];
          if (!(a instanceof rt.RegionAttachment)) continue;
          if (v35) { a.offset = new Float32Array(8); region36.updateOffset.call(a); } else a.updateOffset();
        }
      }
    }
    return { version, rt, data, warnings: [] };
  }

  function imageOf(slot, a) {
    if (!a) return null;
    if (a instanceof rt.RegionAttachment || a instanceof rt.MeshAttachment) return a.path;
    const is = (Kind) => Kind && a instanceof Kind;
    const kind = is(rt.BoundingBoxAttachment) ? 'boundingbox' : is(rt.ClippingAttachment) ? 'clipping'
      : is(rt.PathAttachment) ? 'path' : is(rt.PointAttachment) ? 'point' : 'other';
    return `${kind}:${a.name}`;
  }

  function worldVertices(slot, a) {
    if (!a) return null;
    if (a instanceof rt.RegionAttachment) {
      const out = new Float32Array(8);
      (v35 ? region36.computeWorldVertices : a.computeWorldVertices).call(a, slot.bone, out, 0, 2);
      return Array.from(out);
    }
    if (rt.PointAttachment && a instanceof rt.PointAttachment) {
      const p = { x: 0, y: 0 };
      a.computeWorldPosition(slot.bone, p);
      return [p.x, p.y];
    }
    // 3.5's linked meshes take their parent's vertices but not its vertex count.
    const count = a.worldVerticesLength || (v35 ? a.parentMesh?.worldVerticesLength : 0);
    if (count > 0) {
      const out = new Float32Array(count);
      if (v35) a.computeWorldVerticesWith(slot, 0, count, out, 0);
      else a.computeWorldVertices(slot, 0, count, out, 0, 2);
      return Array.from(out);
    }
    return null;
  }

  const boneMatrix = (bone) => { const m = bone.matrix; return [m.tx, m.ty, m.a, m.c, m.b, m.d]; };

  function constraintsOff(skeleton) {
    for (const c of skeleton.ikConstraints) c.mix = 0;
    for (const c of skeleton.transformConstraints) Object.assign(c, { rotateMix: 0, translateMix: 0, scaleMix: 0, shearMix: 0 });
    for (const c of skeleton.pathConstraints) Object.assign(c, { rotateMix: 0, translateMix: 0 });
  }

  function pose(loaded, { animation, skin, times, constraints = 'on' }) {
    const skeleton = new rt.Skeleton(loaded.data);
    if (skin) skeleton.setSkinByName(skin);
    const anim = loaded.data.findAnimation(animation);
    if (!anim) throw new Error(`animation not found: ${animation}`);
    let last = -1;
    return times.map((t) => {
      skeleton.setToSetupPose();
      const events = [];
      if (v35) anim.apply(skeleton, last, t, false, events, 1, true, false);
      else anim.apply(skeleton, last, t, false, events, 1, rt.MixPose.setup, rt.MixDirection.in);
      last = t;
      if (constraints === 'off') constraintsOff(skeleton);
      skeleton.updateWorldTransform();
      return snapshotOf(skeleton, events, { boneMatrix, imageOf, worldVertices });
    });
  }

  return {
    version, isNew: false, rt, readAtlas, load, pose,
    skinNames: (loaded) => loaded.data.skins.map((s) => s.name),
    animationNames: (loaded) => loaded.data.animations.map((a) => a.name),
  };
}
