// Checks a rolled-back skeleton for what pixi-spine forgives but the 3.8-3.5 C and C++ readers
// do not: they crash on missing members, drop unknown sections without a word, and refuse
// timeline names and attachment types they do not know.

const SLOT_TIMELINES = ['attachment', 'color', 'twoColor'];
const BONE_TIMELINES = ['rotate', 'translate', 'scale', 'shear'];
const SECTIONS_38 = ['slots', 'bones', 'ik', 'transform', 'path', 'deform', 'drawOrder', 'draworder', 'events'];
const SECTIONS_37 = ['slots', 'bones', 'ik', 'transform', 'paths', 'deform', 'drawOrder', 'draworder', 'events'];
const ROOT = ['skeleton', 'bones', 'slots', 'ik', 'transform', 'path', 'skins', 'events', 'animations'];
const HEX8 = /^[0-9a-fA-F]{8}$/, HEX6 = /^[0-9a-fA-F]{6}$/;

export function checkJson3x(root, version) {
  const errors = [];
  const err = (where, msg) => errors.push(`${where}: ${msg}`);
  const sk = root.skeleton;
  if (!sk || typeof sk !== 'object') err('skeleton', 'missing (the C reader needs its hash and spine)');
  else {
    if (typeof sk.hash !== 'string') err('skeleton.hash', 'missing or not a string (C copies it unchecked)');
    if (typeof sk.spine !== 'string') err('skeleton.spine', 'missing or not a string (C copies it unchecked)');
    else if (version === '3.8' && (!sk.spine.startsWith('3.8.') || sk.spine === '3.8.75')) err('skeleton.spine', `"${sk.spine}" is not a version 3.8 readers take`);
  }
  if (!Array.isArray(root.bones)) err('bones', 'missing (the C reader needs it)');
  for (const key of Object.keys(root)) if (!ROOT.includes(key)) err(key, 'a root member the 3.x readers drop without a word');

  const constraints = [...(root.ik ?? []), ...(root.transform ?? []), ...(root.path ?? [])];
  const orders = constraints.map((c) => c.order ?? 0).sort((a, b) => a - b);
  orders.forEach((o, i) => { if (o !== i) err('constraints', `orders ${orders.join(',')} are not 0..${orders.length - 1}: some are never applied`); });
  for (const p of root.path ?? []) {
    if (p.spacingMode === 'proportional') err(`path ${p.name}`, 'spacingMode proportional is unknown to 3.x');
    for (const k of ['mixRotate', 'mixX', 'mixY']) if (k in p) err(`path ${p.name}`, `${k} is a 4.x name`);
  }
  for (const t of root.transform ?? []) for (const k of ['mixRotate', 'mixX', 'mixY', 'mixScaleX', 'mixScaleY', 'mixShearY']) if (k in t) err(`transform ${t.name}`, `${k} is a 4.x name`);
  for (const b of root.bones ?? []) if ('inherit' in b) err(`bone ${b.name}`, '"inherit" is the 4.2 name of "transform"');

  // Skins: an array of {name, attachments} in 3.8, an object of attachments in 3.7.
  const skins = [];
  if (version === '3.8') {
    if (root.skins !== undefined && !Array.isArray(root.skins)) err('skins', '3.8 reads an array');
    for (const s of Array.isArray(root.skins) ? root.skins : []) {
      if (!s.attachments || typeof s.attachments !== 'object') err(`skin ${s.name}`, 'no "attachments" (C and C++ crash)');
      skins.push([s.name, s.attachments ?? {}]);
    }
  } else {
    if (root.skins !== undefined && (Array.isArray(root.skins) || typeof root.skins !== 'object')) err('skins', '3.7 reads an object');
    else for (const [name, atts] of Object.entries(root.skins ?? {})) skins.push([name, atts]);
  }
  for (const [skin, slots] of skins) {
    for (const [slot, atts] of Object.entries(slots ?? {})) {
      for (const [key, a] of Object.entries(atts)) {
        const where = `skin ${skin} ${slot}/${key}`;
        if (a.sequence) err(where, 'a sequence, which 3.x does not know (its frames are never shown)');
        if (a.type === 'linkedmesh' && 'timelines' in a) err(where, '"timelines" is not read by 3.x (write "deform")');
        if (version === '3.5' && (a.type === 'clipping' || a.type === 'point')) err(where, `a ${a.type} attachment, which 3.5 does not know (pixi-spine's port skips it, the official reader fails)`);
      }
    }
  }

  const sections = version === '3.8' ? SECTIONS_38 : SECTIONS_37;
  for (const [name, anim] of Object.entries(root.animations ?? {})) {
    const A = `animation ${name}`;
    for (const key of Object.keys(anim)) if (!sections.includes(key)) err(A, `section "${key}" is dropped by ${version}`);
    const checkKeys = (where, keys, fields = {}) => {
      if (!Array.isArray(keys) || keys.length === 0) { err(where, 'an empty timeline (C reads its last key unchecked)'); return; }
      keys.forEach((k, i) => {
        const c = k.curve;
        if (version === '3.8') {
          if (c !== undefined && c !== 'stepped' && typeof c !== 'number') err(`${where}[${i}]`, `curve ${JSON.stringify(c)} is not a 3.8 curve`);
        } else {
          if (c !== undefined && c !== 'stepped' && !(Array.isArray(c) && c.length === 4)) err(`${where}[${i}]`, `curve ${JSON.stringify(c)} is not a 3.7 curve`);
          if ('c2' in k || 'c3' in k || 'c4' in k) err(`${where}[${i}]`, 'c2/c3/c4 are 3.8 curve members');
        }
        for (const [f, test] of Object.entries(fields)) if (!test(k[f], k)) err(`${where}[${i}]`, `${f} ${JSON.stringify(k[f])} is not what ${version} reads`);
        // spine-ts 3.7-3.5 (and pixi-spine's ports of them) read "time" unchecked: absent is NaN there.
        if (version !== '3.8' && typeof k.time !== 'number') err(`${where}[${i}]`, `no "time" (the ${version} TypeScript reader takes it as NaN)`);
      });
    };
    for (const [slot, tls] of Object.entries(anim.slots ?? {})) {
      for (const [tl, keys] of Object.entries(tls)) {
        const where = `${A} slot ${slot} ${tl}`;
        if (!SLOT_TIMELINES.includes(tl)) { err(where, 'a slot timeline 3.x refuses'); continue; }
        // pixi-spine's 3.5 port reads any slot timeline but colour as attachment keys.
        if (tl === 'twoColor' && version === '3.5') { err(where, 'a slot timeline 3.5 refuses (pixi-spine\'s port reads it as attachment keys)'); continue; }
        if (tl === 'attachment') checkKeys(where, keys, { name: (v, k) => 'name' in k && (v === null || typeof v === 'string') });
        else if (tl === 'color') checkKeys(where, keys, { color: (v) => HEX8.test(v ?? '') });
        else checkKeys(where, keys, { light: (v) => HEX8.test(v ?? ''), dark: (v) => HEX6.test(v ?? '') });
      }
    }
    for (const [bone, tls] of Object.entries(anim.bones ?? {})) {
      for (const [tl, keys] of Object.entries(tls)) {
        const where = `${A} bone ${bone} ${tl}`;
        if (!BONE_TIMELINES.includes(tl)) { err(where, 'a bone timeline 3.x refuses'); continue; }
        const fields = tl === 'rotate' ? { value: (v) => v === undefined } : {};
        // Like "time", spine-ts 3.7-3.5 read a rotate key's "angle" unchecked.
        if (tl === 'rotate' && version !== '3.8') fields.angle = (v) => typeof v === 'number';
        if (tl === 'scale' && version !== '3.8') Object.assign(fields, { x: (v) => typeof v === 'number', y: (v) => typeof v === 'number' });
        checkKeys(where, keys, fields);
      }
    }
    for (const [c, keys] of Object.entries(anim.ik ?? {})) checkKeys(`${A} ik ${c}`, keys);
    for (const [c, keys] of Object.entries(anim.transform ?? {})) checkKeys(`${A} transform ${c}`, keys, { mixRotate: (v) => v === undefined, mixX: (v) => v === undefined });
    for (const [c, tls] of Object.entries(anim[version === '3.8' ? 'path' : 'paths'] ?? {})) {
      for (const [tl, keys] of Object.entries(tls)) {
        const where = `${A} path ${c} ${tl}`;
        if (!['position', 'spacing', 'mix'].includes(tl)) { err(where, 'a path timeline 3.x drops'); continue; }
        checkKeys(where, keys, tl === 'mix' ? { mixX: (v) => v === undefined } : { value: (v) => v === undefined });
      }
    }
    for (const [skin, slots] of Object.entries(anim.deform ?? {})) {
      for (const [slot, atts] of Object.entries(slots)) for (const [att, keys] of Object.entries(atts)) checkKeys(`${A} deform ${skin}/${slot}/${att}`, keys);
    }
    const draw = anim.drawOrder ?? anim.draworder;
    if (draw !== undefined) checkKeys(`${A} drawOrder`, draw);
    if (anim.events !== undefined) checkKeys(`${A} events`, anim.events);
  }
  return errors;
}
