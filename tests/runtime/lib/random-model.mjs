// Seeded random skeletons: a mix of every timeline and attachment the rollback must carry exactly,
// and, scaled up, the realistic files the benchmark reads (many bones, slots and animations).
import { newModel, addAttachment, gridMesh, weighVertices, keyed, colorKeys, num, hex } from './model.mjs';

const pick = (rng, list) => list[Math.floor(rng() * list.length)];
const int = (rng, lo, hi) => lo + Math.floor(rng() * (hi - lo + 1));
const CURVES = ['linear', 'stepped', 'agree', 'agree', 'agree', 'disagree', 'bump'];

// A transform key's curve with the mixY and mixScaleY channels on the mixX and mixScaleX ones.
function sameCurveForY(key) {
  if (Array.isArray(key.curve)) {
    const c = key.curve;
    key.curve = [...c.slice(0, 8), ...c.slice(4, 8), ...c.slice(12, 16), ...c.slice(12, 16), ...c.slice(20, 24)];
  }
  return key;
}

function keyTimes(rng, duration, n) {
  const t = new Set([0]);
  while (t.size < n) t.add(num(rng() * duration, 4));
  return [...t].sort((a, b) => a - b);
}

// size: bones, slots, animations, keys per timeline and timelines per animation.
export function randomModel(rng, version, size = {}) {
  const { bones: nBones = int(rng, 5, 14), slots: nSlots = int(rng, 3, 9), animations: nAnims = int(rng, 2, 4),
    keys: maxKeys = 6, timelines: nTimelines = int(rng, 4, 10), physics = false, constraints = true } = size;
  const at41 = Number(version) >= 4.1;
  const m = newModel(rng, { fps: pick(rng, [24, 30, 60]) });
  const world = [{ x: 0, y: 0 }];
  for (let i = 1; i < nBones; i++) {
    const parent = int(rng, 0, i - 1);
    const bone = { name: `bone${i}`, parent: m.bones[parent].name, length: num(10 + rng() * 60), x: num(rng() * 80 - 20), y: num(rng() * 40 - 20) };
    if (rng() < 0.6) bone.rotation = num(rng() * 360 - 180);
    if (rng() < 0.2) { bone.scaleX = num(0.5 + rng(), 3); bone.scaleY = num(0.5 + rng(), 3); }
    if (rng() < 0.1) bone.shearY = num(rng() * 20 - 10);
    if (rng() < 0.1) bone.inherit = pick(rng, ['onlyTranslation', 'noRotationOrReflection', 'noScale', 'noScaleOrReflection']);
    if (rng() < 0.1) bone.color = hex([rng(), rng(), rng(), 1]);
    m.bones.push(bone);
    world.push({ x: world[parent].x + bone.x, y: world[parent].y + bone.y });
  }
  const meshes = [];
  for (let i = 0; i < nSlots; i++) {
    const b = int(rng, 0, nBones - 1);
    const slot = { name: `slot${i}`, bone: m.bones[b].name };
    if (rng() < 0.4) slot.color = hex([rng(), rng(), rng(), 0.5 + rng() / 2]);
    if (rng() < 0.2) slot.dark = hex([rng(), rng(), rng()]);
    if (rng() < 0.1) slot.blend = pick(rng, ['additive', 'multiply', 'screen']);
    const kind = rng();
    const key = `img${i}`;
    if (kind < 0.5) {
      addAttachment(m, 'default', slot.name, key, { path: `parts/${key}`, x: num(rng() * 20), y: num(rng() * 20), rotation: num(rng() * 360 - 180), width: int(rng, 8, 90), height: int(rng, 8, 90), ...(at41 && rng() < 0.15 ? { sequence: { count: int(rng, 2, 5), digits: int(rng, 0, 2) } } : {}) });
    } else {
      const mesh = gridMesh(int(rng, 20, 90), int(rng, 20, 90), int(rng, 1, 3), int(rng, 1, 2));
      if (rng() < 0.5 && nBones > 2) mesh.vertices = weighVertices(mesh.vertices, [{ index: b, ...world[b] }, { index: (b + 1) % nBones, ...world[(b + 1) % nBones] }], rng);
      addAttachment(m, 'default', slot.name, key, { type: 'mesh', path: `parts/${key}`, ...mesh });
      meshes.push({ slot: slot.name, key, weighted: mesh.vertices.length !== mesh.uvs.length, len: mesh.uvs.length, vlen: mesh.vertices.length });
    }
    if (rng() < 0.3) addAttachment(m, 'default', slot.name, `${key}-alt`, { width: int(rng, 8, 60), height: int(rng, 8, 60) });
    slot.attachment = key;
    m.slots.push(slot);
  }
  if (constraints && nBones > 4) {
    m.ik = [{ name: 'ik0', order: 0, bones: [m.bones[nBones - 2].name], target: m.bones[1].name, mix: num(rng(), 2), bendPositive: rng() < 0.5 }];
    m.transform = [{ name: 'tc0', order: 1, bones: [m.bones[nBones - 1].name], target: m.bones[2].name, mixRotate: num(rng(), 2), mixX: 0.5, mixScaleX: num(rng(), 2), mixShearY: 1, ...(rng() < 0.5 ? { local: true } : {}) }];
    if (m.ik[0].bones[0] === m.ik[0].target || m.transform[0].bones[0] === m.transform[0].target) { delete m.ik; delete m.transform; }
  }
  if (physics && nBones > 6) {
    m.physics = [];
    for (let i = 0; i < Math.min(4, nBones - 6); i++) {
      m.physics.push({ name: `phys${i}`, order: 2 + i, bone: m.bones[3 + i].name, rotate: 1, x: num(rng(), 2), inertia: 0.5, strength: int(rng, 60, 200), damping: 0.85 });
    }
  }
  const events = {};
  if (rng() < 0.6) { events.footstep = { int: 1 }; events.shout = { string: 'hey', float: 0.5 }; m.events = events; }

  for (let a = 0; a < nAnims; a++) {
    const duration = num(0.5 + rng() * 2, 4);
    const anim = {};
    for (let t = 0; t < nTimelines; t++) {
      const n = int(rng, 2, maxKeys);
      const times = keyTimes(rng, duration, n);
      const what = rng();
      if (what < 0.45) {
        const bone = m.bones[int(rng, 0, nBones - 1)].name;
        const name = pick(rng, ['rotate', 'rotate', 'translate', 'translatex', 'translatey', 'scale', 'scalex', 'scaley', 'shear', 'shearx', 'sheary']);
        const chans = ['rotate', 'translatex', 'translatey', 'scalex', 'scaley', 'shearx', 'sheary'].includes(name) ? 1 : 2;
        const gen = () => (name.startsWith('rotate') ? num(rng() * 900 - 450, 2) : name.startsWith('scale') ? num(rng() * 3 - 1, 3) : num(rng() * 120 - 60, 2));
        const vals = times.map(() => Array.from({ length: chans }, gen));
        const write = chans === 1 ? (v) => ({ value: v[0] }) : (v) => ({ x: v[0], y: v[1] });
        ((anim.bones ??= {})[bone] ??= {})[name] ??= keyed(times, vals, write, times.map(() => pick(rng, CURVES)), rng);
      } else if (what < 0.7) {
        const slot = m.slots[int(rng, 0, nSlots - 1)];
        const name = pick(rng, slot.dark ? ['rgba2', 'rgb2'] : ['rgba', 'rgb', 'alpha', 'attachment']);
        const slotMap = ((anim.slots ??= {})[slot.name] ??= {});
        if (slotMap[name]) continue;
        if (name === 'attachment') {
          const atts = Object.keys(m.skins[0].attachments[slot.name]);
          slotMap.attachment = times.map((time) => { const r = rng(); const k = time ? { time } : {}; if (r > 0.2) k.name = pick(rng, atts); return k; });
        } else if (name === 'alpha') {
          slotMap.alpha = keyed(times, times.map(() => [num(rng(), 3)]), (v) => ({ value: v[0] }), times.map(() => pick(rng, CURVES)), rng);
        } else if (name === 'rgba' || name === 'rgb') {
          const cols = times.map(() => hex(name === 'rgba' ? [rng(), rng(), rng(), rng()] : [rng(), rng(), rng()]));
          slotMap[name] = colorKeys(times, cols, 'color', times.map(() => pick(rng, CURVES)), rng);
        } else {
          const cols = times.map(() => [hex(name === 'rgba2' ? [rng(), rng(), rng(), rng()] : [rng(), rng(), rng()]), hex([rng(), rng(), rng()])]);
          slotMap[name] = colorKeys(times, cols, ['light', 'dark'], times.map(() => pick(rng, CURVES)), rng);
        }
      } else if (what < 0.8 && meshes.length) {
        const mesh = pick(rng, meshes);
        const deformKeys = times.map((time, i) => {
          const k = time ? { time } : {};
          if (rng() < 0.85) {
            const start = rng() < 0.3 ? 2 * int(rng, 0, mesh.len / 2 - 1) : 0;
            const len = Math.max(2, mesh.len - start - (rng() < 0.3 ? 2 : 0));
            if (start) k.offset = start;
            k.vertices = Array.from({ length: len }, () => num(rng() * 20 - 10, 3));
          }
          const next = times[i + 1];
          if (next !== undefined) {
            const c = pick(rng, ['linear', 'stepped', 'agree']);
            if (c === 'stepped') k.curve = 'stepped';
            if (c === 'agree') k.curve = [num(time + (next - time) * rng() * 0.5, 4), num(rng(), 3), num(time + (next - time) * (0.5 + rng() * 0.5), 4), num(rng(), 3)];
          }
          return k;
        });
        (((anim.attachments ??= {}).default ??= {})[mesh.slot] ??= {})[mesh.key] ??= { deform: deformKeys };
      } else if (what < 0.85) {
        if (anim.drawOrder) continue;
        anim.drawOrder = times.map((time) => {
          const k = time ? { time } : {};
          if (rng() < 0.8 && nSlots > 2) {
            const s = int(rng, 1, nSlots - 1);
            k.offsets = [{ slot: m.slots[s].name, offset: -int(rng, 1, s) }];
          }
          return k;
        });
      } else if (what < 0.9 && m.events) {
        anim.events ??= times.map((time) => ({ ...(time ? { time } : {}), name: pick(rng, Object.keys(m.events)), ...(rng() < 0.3 ? { int: int(rng, 0, 9) } : {}) }));
      } else if (m.ik && what < 0.95) {
        (anim.ik ??= {}).ik0 ??= keyed(times, times.map(() => [num(rng(), 3), 0]), (v) => ({ mix: v[0], ...(rng() < 0.3 ? { bendPositive: false } : {}) }), times.map(() => pick(rng, CURVES)), rng);
      } else if (m.transform) {
        // No mixY or mixScaleY: they follow mixX and mixScaleX, on the same curves, as the
        // editor writes mixes it keeps together (3.8 has one of each).
        (anim.transform ??= {}).tc0 ??= keyed(times, times.map(() => [num(rng(), 3), num(rng(), 3), num(rng(), 3), num(rng(), 3)]),
          (v) => ({ mixRotate: v[0], mixX: v[1], mixScaleX: v[2], mixShearY: v[3] }), times.map(() => pick(rng, CURVES)), rng, (v) => [v[0], v[1], v[1], v[2], v[2], v[3]])
          .map(sameCurveForY);
      }
    }
    // Sequence timelines on the region sequences of this skeleton (4.1+).
    if (at41) {
      for (const [slot, atts] of Object.entries(m.skins[0].attachments)) {
        for (const [key, att] of Object.entries(atts)) {
          if (!att.sequence || rng() < 0.5) continue;
          (((anim.attachments ??= {}).default ??= {})[slot] ??= {})[key] = { sequence: keyTimes(rng, duration, int(rng, 1, 3)).map((time) => ({
            ...(time ? { time } : {}), mode: pick(rng, ['hold', 'once', 'loop', 'pingpong', 'onceReverse', 'loopReverse', 'pingpongReverse']),
            index: int(rng, 0, att.sequence.count - 1), delay: num(0.03 + rng() * 0.1, 4),
          })) };
        }
      }
    }
    if (physics && m.physics) {
      anim.physics = { [m.physics[0].name]: { strength: keyed(keyTimes(rng, duration, 2), [[100], [50]], (v) => ({ value: v[0] }), 'agree', rng) } };
    }
    if (Object.keys(anim).length) m.animations[`anim${a}`] = anim;
  }
  if (Object.keys(m.animations).length === 0) m.animations.idle = {};
  return m;
}
