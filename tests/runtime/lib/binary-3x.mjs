// Loads a 3.8 .skel in pixi-spine's port of the official 3.8 binary reader, and the same skeleton's JSON
// in its JSON reader, with no textures; and compares the two skeleton data objects deeply, as the
// runtime holds them after loading. 3.7 has no binary reader on npm: its JSON reader loads the trees.
import * as rt from '@pixi-spine/runtime-3.8';
import * as rt37 from '@pixi-spine/runtime-3.7';

const fakeRegion = (name) => ({
  name, page: { name: 'fake', width: 1, height: 1 }, x: 0, y: 0, width: 1, height: 1,
  originalWidth: 1, originalHeight: 1, offsetX: 0, offsetY: 0, degrees: 0, rotate: false,
  u: 0, v: 0, u2: 1, v2: 1, index: -1, texture: null, renderObject: null,
});

const loader = (rt) => ({
  newRegionAttachment(skin, name, path) { const a = new rt.RegionAttachment(name); a.region = fakeRegion(path); return a; },
  newMeshAttachment(skin, name, path) { const a = new rt.MeshAttachment(name); a.region = fakeRegion(path); return a; },
  newBoundingBoxAttachment: (skin, name) => new rt.BoundingBoxAttachment(name),
  newPathAttachment: (skin, name) => new rt.PathAttachment(name),
  newPointAttachment: (skin, name) => new rt.PointAttachment(name),
  newClippingAttachment: (skin, name) => new rt.ClippingAttachment(name),
});

// The runtime logs rather than throws for a version it does not take: a load that logged fails.
function quietly(read) {
  const logged = [];
  const origError = console.error;
  console.error = (...args) => logged.push(args.join(' '));
  try {
    const data = read();
    if (logged.length) throw new Error(logged.join('; '));
    return data;
  } finally {
    console.error = origError;
  }
}

export function loadBinary38(bytes) {
  // A copy of its own: the reader views the whole buffer behind the array, and a Node.js Buffer
  // often stands inside a larger one.
  const u8 = new Uint8Array(bytes);
  return quietly(() => new rt.SkeletonBinary(loader(rt)).readSkeletonData(u8));
}

export function loadJson38(json) {
  return quietly(() => new rt.SkeletonJson(loader(rt)).readSkeletonData(typeof json === 'string' ? json : JSON.stringify(json)));
}

export function loadJson37(json) {
  return quietly(() => new rt37.SkeletonJson(loader(rt37)).readSkeletonData(typeof json === 'string' ? json : JSON.stringify(json)));
}

// Where the two readers give the same skeleton different data by design, not by the file: the
// JSON reader reads no audio path, no bone colour and no name; an absent event string is "" there and
// null in a file; a draw order key with no offsets is null there and the setup order in a file; a
// mesh with no hull edges has none there and an empty list in a file with nonessential data, and
// no size in a file without it where the JSON reader gives it 0; a dark
// colour's alpha is 1 there and 0 from a file (neither is used). Vertex attachments are numbered
// in the order they are made, over every load, and the timelines' ids hold those numbers.
function sameByDesign(path, a, b) {
  const last = path[path.length - 1];
  if (path.length === 1 && ['name', 'audioPath', 'fps', 'imagesPath'].includes(last)) return true;
  if (last === 'color' && path.includes('bones')) return true;
  if (last === 'a' && path[path.length - 2] === 'darkColor') return true;
  if (last === 'id' && path.includes('attachments')) return true;
  if (last === 'timelineIds') return true;
  if (last === 'stringValue' && (a ?? '') === (b ?? '')) return true;
  if (last === 'edges' && (a == null || a.length === 0) && (b == null || b.length === 0)) return true;
  if ((last === 'width' || last === 'height') && path.includes('attachments') && (a ?? 0) === 0 && (b ?? 0) === 0) return true;
  return false;
}

const isIdentity = (order) => Array.from(order).every((v, i) => v === i);

// The differences between two skeleton data objects: [] when they are the same to float precision
// (colours to the 8 bits a channel the file holds). Objects met before are compared once.
export function diffSkeletonData(fromBinary, fromJson, limit = 20) {
  const out = [];
  const seen = new Map();
  const walk = (a, b, path) => {
    if (out.length >= limit) return;
    const where = path.join('.');
    if (sameByDesign(path, a, b)) return;
    if (typeof a === 'number' && typeof b === 'number') {
      const tolerance = path[path.length - 2] === 'color' || path[path.length - 2] === 'darkColor' ? 1 / 255 : 0;
      if (Number.isNaN(a) && Number.isNaN(b)) return;
      // Float precision: the JSON reader computes from doubles what a file gives as floats.
      const precision = 2 ** -21 * Math.max(1, Math.abs(a), Math.abs(b));
      if (Math.abs(a - b) > Math.max(tolerance, precision)) out.push(`${where}: ${a} != ${b}`);
      return;
    }
    if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') {
      // A draw order key: null in JSON is the setup order a file spells out.
      if (path[path.length - 2] === 'drawOrders' && (a === null ? isIdentity(b ?? []) : b === null && isIdentity(a))) return;
      if (a !== b && !(a == null && b == null)) out.push(`${where}: ${JSON.stringify(a)} != ${JSON.stringify(b)}`);
      return;
    }
    if (seen.get(a) === b) return;
    seen.set(a, b);
    if (a.constructor !== b.constructor && !(ArrayBuffer.isView(a) || Array.isArray(a))) {
      out.push(`${where}: a ${a.constructor?.name} against a ${b.constructor?.name}`);
      return;
    }
    if (ArrayBuffer.isView(a) || Array.isArray(a)) {
      if (a.length !== b.length) { out.push(`${where}: ${a.length} items against ${b.length}`); return; }
      for (let i = 0; i < a.length; i++) walk(a[i], b[i], [...path, String(i)]);
      return;
    }
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    for (const k of keys) walk(a[k], b[k], [...path, k]);
  };
  walk(fromBinary, fromJson, []);
  return out;
}
