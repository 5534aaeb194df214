// Loads a 4.0/4.1/4.2 binary skeleton (.skel) in that line's official SkeletonBinary, and the same
// skeleton's JSON in its SkeletonJson with the same attachment loader, so the two skeleton data
// objects can be compared member by member; and the loaded binary in the shape runtimes.mjs poses.
import { loadRuntime } from './runtimes.mjs';

// A region with no texture behind it, as runtimes.mjs makes one (the poses of a region attachment
// depend on its region, so both loads must get the same).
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

function attachmentLoader(version, rt, regions) {
  const lookup = (path) => fakeRegion(path, regions.get(path));
  const since41 = version !== '4.0';
  const loadSequence = (basePath, sequence) => {
    for (let i = 0; i < sequence.regions.length; i++) sequence.regions[i] = lookup(sequence.getPath(basePath, i));
  };
  return {
    newRegionAttachment(skin, name, path, sequence) {
      const a = since41 ? new rt.RegionAttachment(name, path) : new rt.RegionAttachment(name);
      if (sequence) loadSequence(path, sequence);
      else a.region = lookup(path);
      return a;
    },
    newMeshAttachment(skin, name, path, sequence) {
      const a = since41 ? new rt.MeshAttachment(name, path) : new rt.MeshAttachment(name);
      if (sequence) loadSequence(path, sequence);
      else a.region = lookup(path);
      return a;
    },
    newBoundingBoxAttachment: (skin, name) => new rt.BoundingBoxAttachment(name),
    newPathAttachment: (skin, name) => new rt.PathAttachment(name),
    newPointAttachment: (skin, name) => new rt.PointAttachment(name),
    newClippingAttachment: (skin, name) => new rt.ClippingAttachment(name),
  };
}

async function parts(version, atlasText) {
  const runtime = await loadRuntime(version);
  const regions = new Map(atlasText ? runtime.readAtlas(atlasText).map((r) => [r.name, r]) : []);
  return { runtime, rt: runtime.rt, loader: attachmentLoader(version, runtime.rt, regions) };
}

// The skeleton data of a .skel's bytes (a Uint8Array or Buffer) in that version's SkeletonBinary.
export async function loadBinary(version, bytes, atlasText = null) {
  const { rt, loader } = await parts(version, atlasText);
  const copy = new Uint8Array(bytes.byteLength);
  copy.set(bytes);
  return new rt.SkeletonBinary(loader).readSkeletonData(copy);
}

// The skeleton data of a JSON text in that version's SkeletonJson, loaded as runtimes.mjs loads it
// (regions alike, and the JSON readers' transform key fault mended as the suite mends it).
export async function loadJson(version, text, atlasText = null) {
  const { runtime } = await parts(version, atlasText);
  return runtime.load(text, atlasText).data;
}

// A loaded binary as runtimes.mjs's pose() takes it.
export async function loadedBinary(version, bytes, atlasText = null) {
  const { rt } = await parts(version, atlasText);
  return { version, rt, data: await loadBinary(version, bytes, atlasText), warnings: [] };
}

// Members whose two loads differ by what each form holds, not by what was written: the hash
// (hex of two ints against the JSON's base64 text), the name SkeletonBinary sets to "", and
// editor-only data a JSON reader does not read (bone colours, icons and visibility, skin colours).
// Attachment and sequence ids count every one made in the process, so the timelines' property ids
// that name them differ too.
const FORM_ONLY = [/^data\.hash$/, /^data\.name$/, /^data\.fps$/, /\.id$/, /\.darkColor\.a$/,
  /\.propertyIds\[\d+\]$/, /\.timelineIds$/, /^data\.bones\[\d+\]\.(color|icon|visible)/, /^data\.skins\[\d+\]\.color/];

const close = (a, b, abs = 0) => {
  if (a === b || (Number.isNaN(a) && Number.isNaN(b))) return true;
  if (Math.abs(a - b) <= abs) return true;
  // Both readers end in 32-bit floats; values computed from them (1/mass, byte/255) may differ
  // in the last bits of a double.
  return Math.abs(a - b) <= 1e-5 * Math.max(1, Math.abs(a), Math.abs(b));
};

// The first differences between two skeleton data objects, walked together (cycles followed
// once). Arrays and typed arrays compare element by element; numbers to float precision.
export function dataDifferences(a, b, { limit = 10, ignore = FORM_ONLY } = {}) {
  const found = [];
  const seen = new Map();
  // abs: the difference allowed below float precision (an alpha key is a byte in the binary form).
  const walk = (x, y, path, abs = 0) => {
    if (found.length >= limit) return;
    if (ignore.some((re) => re.test(path))) return;
    if (typeof x === 'number' && typeof y === 'number') {
      if (!close(x, y, abs)) found.push(`${path}: ${y} instead of ${x}`);
      return;
    }
    if (x === y) return;
    // 4.0 and 4.1 read no audio path from JSON.
    if (path === 'data.audioPath' && x === null) return;
    // A mesh without edges: none in the JSON, an empty list in the binary's editor data.
    if (path.endsWith('.edges') && x === null && y?.length === 0) return;
    // A draw order key without offsets: none in the JSON's data, the setup order in the binary's.
    if (/\.drawOrders\[\d+\]$/.test(path) && x === null && y?.every?.((s, i) => s === i)) return;
    if (x === null || y === null || typeof x !== 'object' || typeof y !== 'object') {
      found.push(`${path}: ${JSON.stringify(y)} instead of ${JSON.stringify(x)}`);
      return;
    }
    if (seen.get(x) === y) return;
    seen.set(x, y);
    const isList = (v) => Array.isArray(v) || ArrayBuffer.isView(v);
    if (isList(x) || isList(y)) {
      if (!isList(x) || !isList(y) || x.length !== y.length) {
        found.push(`${path}: ${y.length} elements instead of ${x.length}`);
        return;
      }
      for (let i = 0; i < x.length; i++) walk(x[i], y[i], `${path}[${i}]`, abs);
      return;
    }
    if (x.constructor !== y.constructor) {
      found.push(`${path}: a ${y.constructor?.name} instead of a ${x.constructor?.name}`);
      return;
    }
    if (x instanceof Map) {
      walk([...x.entries()], [...y.entries()], path, abs);
      return;
    }
    if (x.constructor?.name === 'AlphaTimeline') abs = 0.5 / 255 + 1e-7;
    for (const k of new Set([...Object.keys(x), ...Object.keys(y)])) {
      if (typeof x[k] === 'function' || typeof y[k] === 'function') continue;
      walk(x[k], y[k], `${path}.${k}`, abs);
    }
  };
  walk(a, b, 'data');
  return found;
}
