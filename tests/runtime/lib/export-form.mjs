// Writes a skeleton model (kept in the 4.2 form) as the 4.0, 4.1 or 4.2 editor exports it:
// the JSON text with its version's sections and names, and the 4.x atlas for its images.

export const EDITOR_VERSIONS = { '4.0': '4.0.64', '4.1': '4.1.54', '4.2': '4.2.43' };

const at = (v, min) => Number(v) >= Number(min);

// ---------------------------------------------------------------- JSON text

// Pretty-printed with tabs; small objects of plain values stay on one line, as the editor does.
export function formatJson(value) {
  return `${write(value, '')}\n`;
}

function isFlat(v) {
  if (Array.isArray(v)) return v.every((x) => x === null || typeof x !== 'object');
  if (v && typeof v === 'object') return Object.values(v).every((x) => x === null || typeof x !== 'object' || (Array.isArray(x) && isFlat(x) && x.length <= 8));
  return true;
}

function write(v, indent) {
  if (v === null || typeof v !== 'object') return JSON.stringify(v);
  const inner = `${indent}\t`;
  if (Array.isArray(v)) {
    if (v.length === 0) return '[]';
    if (isFlat(v)) return `[ ${v.map((x) => JSON.stringify(x)).join(', ')} ]`;
    return `[\n${v.map((x) => inner + write(x, inner)).join(',\n')}\n${indent}]`;
  }
  const entries = Object.entries(v).filter(([, x]) => x !== undefined);
  if (entries.length === 0) return '{}';
  if (isFlat(v) && entries.length <= 12) {
    return `{ ${entries.map(([k, x]) => `${JSON.stringify(k)}: ${write(x, inner)}`).join(', ')} }`;
  }
  return `{\n${entries.map(([k, x]) => `${inner}${JSON.stringify(k)}: ${write(x, inner)}`).join(',\n')}\n${indent}}`;
}

// ---------------------------------------------------------------- version forms

const clone = (x) => JSON.parse(JSON.stringify(x));

// The model is the 4.2 form; older forms lose what their editor did not have. A fixture that
// needs a newer feature is not written for an older version at all (see since).
export function toVersion(model, version) {
  const json = clone(model);
  json.skeleton = { hash: json.skeleton.hash, spine: EDITOR_VERSIONS[version], ...json.skeleton };
  json.skeleton.spine = EDITOR_VERSIONS[version];
  if (!at(version, '4.2')) {
    delete json.physics;
    delete json.skeleton.referenceScale;
    for (const bone of json.bones ?? []) {
      if (bone.inherit !== undefined) { bone.transform = bone.inherit; delete bone.inherit; }
      delete bone.icon; delete bone.visible;
    }
    for (const slot of json.slots ?? []) delete slot.visible;
    for (const skin of json.skins ?? []) delete skin.physics;
    for (const anim of Object.values(json.animations ?? {})) {
      delete anim.physics;
      for (const bone of Object.values(anim.bones ?? {})) delete bone.inherit;
    }
  }
  if (!at(version, '4.1')) {
    for (const skin of json.skins ?? []) {
      for (const slot of Object.values(skin.attachments ?? {})) {
        for (const att of Object.values(slot)) {
          if (att.sequence) throw new Error('sequences need 4.1 or later');
          if (att.type === 'linkedmesh' && att.timelines !== undefined) {
            att.deform = att.timelines;
            delete att.timelines;
          }
        }
      }
    }
    for (const anim of Object.values(json.animations ?? {})) {
      for (const slot of Object.values(anim.slots ?? {})) {
        // 4.0 writes "name": null for a key that hides the attachment; 4.1+ leaves it out.
        for (const key of slot.attachment ?? []) if (key.name === undefined) key.name = null;
      }
      if (anim.attachments) {
        const deform = {};
        for (const [skin, slots] of Object.entries(anim.attachments)) {
          for (const [slot, atts] of Object.entries(slots)) {
            for (const [att, timelines] of Object.entries(atts)) {
              if (timelines.sequence) throw new Error('sequence timelines need 4.1 or later');
              if (!timelines.deform) continue;
              ((deform[skin] ??= {})[slot] ??= {})[att] = timelines.deform;
            }
          }
        }
        delete anim.attachments;
        // 4.0 puts "deform" where 4.1 puts "attachments": after path, before drawOrder.
        reorder(anim, 'deform', deform);
      }
    }
  }
  return json;
}

function reorder(anim, key, value) {
  const order = ['slots', 'bones', 'ik', 'transform', 'path', 'physics', key, 'drawOrder', 'events'];
  const rest = Object.fromEntries(Object.entries(anim));
  for (const k of Object.keys(anim)) delete anim[k];
  for (const k of order) {
    if (k === key) { if (Object.keys(value).length) anim[k] = value; continue; }
    if (rest[k] !== undefined) anim[k] = rest[k];
  }
  for (const [k, v] of Object.entries(rest)) if (!(k in anim) && k !== key) anim[k] = v;
}

// ---------------------------------------------------------------- images and atlas

// Every image the skeleton shows, with the size it is drawn at (sequence frames expanded).
export function imagesOf(model) {
  const images = new Map();
  for (const skin of model.skins ?? []) {
    for (const slot of Object.values(skin.attachments ?? {})) {
      for (const [key, att] of Object.entries(slot)) {
        const type = att.type ?? 'region';
        if (!['region', 'mesh', 'linkedmesh'].includes(type)) continue;
        const path = att.path ?? att.name ?? key;
        const size = { width: Math.max(2, Math.round(att.width ?? 32)), height: Math.max(2, Math.round(att.height ?? 32)) };
        if (att.sequence) {
          const { count, start = 1, digits = 0 } = att.sequence;
          for (let i = 0; i < count; i++) images.set(path + String(start + i).padStart(digits, '0'), size);
        } else {
          images.set(path, size);
        }
      }
    }
  }
  return images;
}

// Packs the images on shelves into pages of pageSize and writes the 4.x atlas form, with trims,
// rotations, nine-patch splits and entries in a varying order, as the 4.x packer does.
export function writeAtlas(name, images, rng, { pageSize = 512, scale = null } = {}) {
  const pages = [];
  let page = null, x = 0, y = 0, shelf = 0;
  const newPage = () => {
    page = { name: pages.length === 0 ? `${name}.png` : `${name}_${pages.length + 1}.png`, regions: [] };
    pages.push(page);
    x = 2; y = 2; shelf = 0;
  };
  newPage();
  const sorted = [...images.entries()].sort((a, b) => b[1].height - a[1].height || (a[0] < b[0] ? -1 : 1));
  for (const [path, size] of sorted) {
    const r = { name: path };
    const trimmed = rng() < 0.4;
    r.ow = Math.min(size.width, pageSize - 8); r.oh = Math.min(size.height, pageSize - 8);
    if (trimmed) {
      r.ox = Math.floor(rng() * Math.min(6, r.ow / 4)); r.oy = Math.floor(rng() * Math.min(6, r.oh / 4));
      r.w = Math.max(1, r.ow - r.ox - Math.floor(rng() * 4)); r.h = Math.max(1, r.oh - r.oy - Math.floor(rng() * 4));
    } else {
      r.ox = 0; r.oy = 0; r.w = r.ow; r.h = r.oh;
    }
    r.rotate = rng() < 0.25;
    const pw = r.rotate ? r.h : r.w, ph = r.rotate ? r.w : r.h;
    if (x + pw + 2 > pageSize) { x = 2; y += shelf + 2; shelf = 0; }
    if (y + ph + 2 > pageSize) newPage();
    r.x = x; r.y = y;
    x += pw + 2; shelf = Math.max(shelf, ph);
    if (rng() < 0.1) {
      r.split = [1 + Math.floor(rng() * 3), 1 + Math.floor(rng() * 3), 1 + Math.floor(rng() * 3), 1 + Math.floor(rng() * 3)];
      if (rng() < 0.5) r.pad = [Math.floor(rng() * 3), Math.floor(rng() * 3), Math.floor(rng() * 3), Math.floor(rng() * 3)];
    }
    if (rng() < 0.1) r.index = Math.floor(rng() * 5);
    page.regions.push(r);
  }
  const lines = [];
  for (const p of pages) {
    if (lines.length) lines.push('');
    lines.push(p.name, `size: ${pageSize},${pageSize}`);
    if (rng() < 0.5) lines.push('format: RGBA8888');
    lines.push(`filter: ${rng() < 0.7 ? 'Linear,Linear' : 'MipMapLinearLinear,Linear'}`);
    if (rng() < 0.15) lines.push(`repeat: ${['x', 'y', 'xy'][Math.floor(rng() * 3)]}`);
    if (rng() < 0.6) lines.push('pma: true');
    if (scale != null) lines.push(`scale: ${scale}`);
    for (const r of p.regions) {
      const entries = [`bounds: ${r.x},${r.y},${r.w},${r.h}`];
      if (r.ox || r.oy || r.w !== r.ow || r.h !== r.oh) entries.push(`offsets: ${r.ox},${r.oy},${r.ow},${r.oh}`);
      if (r.rotate) entries.push(`rotate: ${rng() < 0.5 ? '90' : 'true'}`);
      if (r.split) entries.push(`split: ${r.split.join(',')}`);
      if (r.pad) entries.push(`pad: ${r.pad.join(',')}`);
      if (r.index !== undefined) entries.push(`index: ${r.index}`);
      if (rng() < 0.3) entries.reverse();
      lines.push(r.name, ...entries);
    }
  }
  return `${lines.join('\n')}\n`;
}
