// Where the constraint solvers of the 3.8-3.5 runtimes (pixi-spine's ports) and of spine-core 4.x
// compute different poses from the same values: no file can make them agree, so a bone or slot
// under one of these is measured apart from the rest. Each difference was read in both runtimes'
// code under node_modules; `where` names the files and functions.
//
// Which bones a difference touches is decided pose by pose: spine-core's constraint updates are
// watched while a 4.x pose is computed (watchSolvers), the local rotations of both poses are
// compared, and a few differences follow from the data alone. What a touched bone moves (its
// descendants, the bones of constraints that read it, the slots drawn on it) is touched too.

export const SOLVER_DIFFERENCES = [
  {
    id: 'rotation-turns', kind: 'ik, transform', targets: ['3.8', '3.7', '3.6', '3.5'], from: ['4.0', '4.1', '4.2'],
    where: '3.x Animation RotateTimeline.apply against 4.x CurveTimeline1.getRelativeValue; IkConstraint.apply1/apply2, TransformConstraint.applyRelativeLocal',
    says: '3.x wraps a rotation between keys to within 180 degrees of the setup rotation and 4.x does not, so the local rotations can differ by whole turns; the IK solvers wrap their correction only once before mixing it, and a local relative transform constraint adds its target\'s rotation times the mix, so a mix between 0 and 1 turns the bones differently.',
  },
  {
    id: 'transform-local', kind: 'transform', targets: ['3.8', '3.7', '3.6'], from: ['4.0', '4.1', '4.2'],
    where: 'TransformConstraint.applyAbsoluteLocal (3.x and 4.x)',
    says: '3.x adds the shear mix to the bone\'s shearY rather than to the applied shear it poses the bone with, so the shear never reaches the world transform; 4.2 also leaves the rotation difference unwrapped where 3.x and 4.0/4.1 wrap it to within 180 degrees.',
  },
  {
    id: 'transform-scale', kind: 'transform', targets: ['3.8', '3.7', '3.6', '3.5'], from: ['4.0', '4.1', '4.2'],
    where: 'TransformConstraint.applyAbsoluteWorld/applyRelativeWorld/applyAbsoluteLocal/applyRelativeLocal (3.x and 4.x)',
    says: '3.x applies a scale mix (and in the local modes a shear mix) only when it is above 0, and in the local modes scales only bones whose scale is above 0.00001; 4.x applies any mix other than 0 to any scale.',
  },
  {
    id: 'path-chain-rotation', kind: 'path', targets: ['3.8', '3.7'], from: ['4.0', '4.1', '4.2'],
    where: 'pixi-spine 3.8/3.7 PathConstraint.update against spine-core 4.x PathConstraint.update',
    says: 'pixi-spine\'s ports nest the chain direction under a second "if (tangents)", so with rotate mode chain or chainScale a bone turns towards the world x axis instead of along the path.',
  },
  {
    id: 'path-spacing', kind: 'path', targets: ['3.8', '3.7', '3.6', '3.5'], from: ['4.0', '4.1', '4.2'],
    where: 'PathConstraint.update (3.x and 4.x)',
    says: '3.x scales percent spacing by the bone\'s world length over its setup length under chainScale and fixed spacing only under chainScale, and gives a bone of no length no space under chainScale or length spacing; 4.x never scales percent spacing, always scales fixed and length spacing, and gives such a bone the spacing.',
  },
  {
    id: 'path-start', kind: 'path', targets: ['3.8', '3.7', '3.6', '3.5'], from: ['4.0', '4.1', '4.2'],
    where: 'PathConstraint.addCurvePosition (3.x and 4.x), called by computeWorldPositions',
    says: 'at the very start of a curve 3.x places the bone at the curve\'s parameter 0.0001 and takes the tangent there, 4.x places it on the curve\'s first point with the direction of its first handle, which 4.x also takes for any tangent below the parameter 0.001.',
  },
  {
    id: 'ik-singular', kind: 'ik', targets: ['3.8', '3.7', '3.6', '3.5'], from: ['4.1', '4.2'],
    where: 'IkConstraint.apply1/apply2 (3.x and 4.0 against 4.1/4.2)',
    says: '4.1 and 4.2 take the inverse of the parent\'s world matrix (the grandparent\'s for two bones) as 0 when it is within 0.0001 of singular, where 3.x and 4.0 divide by its determinant.',
  },
  {
    id: 'ik-stretch-offset', kind: 'ik', targets: ['3.8', '3.7'], from: ['4.0', '4.1', '4.2'], warned: true,
    where: 'IkConstraint.apply2 (3.x and 4.x)',
    says: 'with stretch 4.x leaves out the child\'s y offset from the parent, 3.x keeps it when the parent scales uniformly; no data carries 4.x\'s rule, so the rollback warns per constraint and only a constraint a warning names may differ.',
  },
  {
    id: 'ik-inherit-two-bone', kind: 'ik', targets: ['3.8', '3.7', '3.6', '3.5'], from: ['4.2'],
    where: 'IkConstraint.apply2 (3.x against 4.2)',
    says: '4.2 does not solve a two-bone IK whose parent or child inherits other than normally, 3.x solves it.',
  },
  {
    id: 'ik-inherit-one-bone', kind: 'ik', targets: ['3.7', '3.6', '3.5'], from: ['4.0', '4.1', '4.2'],
    where: 'IkConstraint.apply1 (3.7, 3.6 and 3.5 against 3.8 and 4.x)',
    says: '3.7, 3.6 and 3.5 aim a one-bone IK through its parent\'s full world matrix whatever the bone inherits; 3.8 and 4.x aim a bone that inherits only translation, or no rotation or reflection, in its own terms, and stretch a bone that inherits no scale towards the target in world terms.',
  },
  {
    id: 'ik-setup-flags', kind: 'ik', targets: ['3.7'], from: ['4.0', '4.1', '4.2'],
    where: 'pixi-spine 3.7 SkeletonJson.readSkeletonData against spine-core 4.x SkeletonJson.readSkeletonData',
    says: 'pixi-spine\'s 3.7 port does not read an IK constraint\'s compress, stretch and uniform (only its keys\' compress and stretch), so without a key the bones neither stretch nor compress.',
  },
  {
    id: 'ik-no-stretch', kind: 'ik', targets: ['3.6', '3.5'], from: ['3.8', '4.0', '4.1', '4.2'],
    where: 'IkConstraint.apply1/apply2 (3.6 and 3.5 against 3.8 and 4.x); the rollback keeps the flags and warns',
    says: '3.6 and 3.5 have no IK compress, stretch or uniform, in the setup or in keys: the bones of an IK constraint that has one anywhere are posed without it.',
  },
  {
    id: 'transform-modes', kind: 'transform', targets: ['3.5'], from: ['3.8', '4.0', '4.1', '4.2'],
    where: 'TransformConstraint.update (3.5 against 3.6 and later); the rollback keeps the flags and warns',
    says: '3.5 has only absolute world transform constraints: one marked local or relative is applied as an absolute world one.',
  },
  // Not of the solvers but of the update order; allowed only where the rollback's warning names
  // the animation (or the setup pose), as is each difference marked `warned`.
  {
    id: 'constraint-order', kind: 'ik, transform, path', targets: ['3.8', '3.7', '3.6', '3.5'], from: ['4.0', '4.1', '4.2'], warned: true,
    where: 'Skeleton.updateCache/sortReset and Bone.update (3.x) against Skeleton.updateWorldTransform and Bone.update (4.x)',
    says: 'a constraint\'s bones below a bone a later constraint moves are updated again after it: 4.x from their applied pose (the earlier result kept), 3.x from their local pose (lost). The rollback puts the later one first, which is exact while its mixes are 0, and warns of the animations (or the setup pose) where they are not.',
  },
];

export const DIFFERENCE_IDS = SOLVER_DIFFERENCES.map((d) => d.id);

export function differencesFor(from, to) {
  return SOLVER_DIFFERENCES.filter((d) => d.from.includes(from) && d.targets.includes(to));
}

// ------------------------------------------------------------ watching spine-core 4.x

const watched = new WeakSet();

function notesOf(constraint) {
  return constraint.bones?.[0]?.skeleton?.solverNotes;
}

// Wraps spine-core's constraint updates so that, while a skeleton has `solverNotes` (an array),
// each update notes [difference id, bone name] for the bones it poses where the 3.x solver would
// pose them otherwise. The poses themselves are left as they are.
export function watchSolvers(rt, version) {
  if (watched.has(rt)) return;
  watched.add(rt);
  const modes = rt.Inherit ?? rt.TransformMode;
  const inherit = (bone) => (bone.inherit ?? bone.data.transformMode);
  const singularGuard = version !== '4.0';
  const note = (notes, id, bones) => { for (const b of bones) notes.push([id, b.data.name]); };

  const ik = rt.IkConstraint.prototype, ikUpdate = ik.update;
  ik.update = function (...args) {
    const notes = notesOf(this);
    if (notes && this.mix !== 0) {
      const bones = this.bones;
      if (bones.length === 1) {
        const bone = bones[0], mode = inherit(bone), p = bone.parent;
        if (mode === modes.OnlyTranslation || mode === modes.NoRotationOrReflection
          || ((this.compress || this.stretch) && (mode === modes.NoScale || mode === modes.NoScaleOrReflection))) note(notes, 'ik-inherit-one-bone', bones);
        if (singularGuard && mode !== modes.OnlyTranslation
          && (Math.abs(p.a * p.d - p.b * p.c) <= 1e-4 || (mode === modes.NoRotationOrReflection && p.a * p.a + p.c * p.c < 1e-4))) note(notes, 'ik-singular', bones);
      } else if (bones.length === 2) {
        const [parent, child] = bones, pp = parent.parent;
        if (version === '4.2' && (inherit(parent) !== modes.Normal || inherit(child) !== modes.Normal)) note(notes, 'ik-inherit-two-bone', bones);
        if (this.stretch && child.ay !== 0 && Math.abs(Math.abs(parent.ascaleX) - Math.abs(parent.ascaleY)) <= 1e-4) note(notes, 'ik-stretch-offset', bones);
        if (singularGuard && Math.abs(pp.a * pp.d - pp.b * pp.c) <= 1e-4) note(notes, 'ik-singular', bones);
      }
    }
    return ikUpdate.apply(this, args);
  };

  const tc = rt.TransformConstraint.prototype, tcUpdate = tc.update;
  tc.update = function (...args) {
    const notes = notesOf(this);
    const { mixRotate, mixX, mixY, mixScaleX, mixScaleY, mixShearY } = this;
    if (notes && (mixRotate !== 0 || mixX !== 0 || mixY !== 0 || mixScaleX !== 0 || mixScaleY !== 0 || mixShearY !== 0)) {
      const data = this.data, target = this.target;
      for (const bone of this.bones) {
        if (data.local && !data.relative) {
          const shear = mixShearY !== 0 && target.ashearY - bone.ashearY + data.offsetShearY !== 0;
          const turn = version === '4.2' && mixRotate !== 0 && mixRotate !== 1
            && Math.abs(target.arotation - bone.arotation + data.offsetRotation) > 180;
          if (shear || turn) note(notes, 'transform-local', [bone]);
        }
        const negative = mixScaleX < 0 || mixScaleY < 0 || (data.local && mixShearY < 0);
        const small = data.local && ((mixScaleX !== 0 && bone.ascaleX <= 1e-5 && (data.relative || bone.ascaleX !== 0))
          || (mixScaleY !== 0 && bone.ascaleY <= 1e-5 && (data.relative || bone.ascaleY !== 0)));
        if (negative || small) note(notes, 'transform-scale', [bone]);
      }
    }
    return tcUpdate.apply(this, args);
  };

  const pc = rt.PathConstraint.prototype, pcUpdate = pc.update, addCurvePosition = pc.addCurvePosition;
  pc.update = function (...args) {
    const notes = notesOf(this);
    const { mixRotate, mixX, mixY } = this;
    if (notes && this.target.getAttachment() instanceof rt.PathAttachment && (mixRotate !== 0 || mixX !== 0 || mixY !== 0)) {
      const data = this.data, bones = this.bones;
      const chainScale = data.rotateMode === rt.RotateMode.ChainScale, tangents = data.rotateMode === rt.RotateMode.Tangent;
      if (!tangents && mixRotate > 0) note(notes, 'path-chain-rotation', bones);
      const mode = data.spacingMode, S = rt.SpacingMode, spacing = this.spacing;
      const last = tangents ? bones.length - 1 : bones.length;
      for (let i = 0; i < last && spacing !== 0; i++) {
        const setupLength = bones[i].data.length;
        let differs;
        if (setupLength < 1e-5) differs = chainScale || mode === S.Length;
        else {
          const ratio = Math.hypot(bones[i].a, bones[i].c);
          differs = Math.abs(ratio - 1) > 1e-7 && ((mode === S.Percent && chainScale) || (mode === S.Fixed && !chainScale));
        }
        if (differs) { note(notes, 'path-spacing', bones.slice(i)); break; }
      }
      this.startNotes = notes;
    }
    try {
      return pcUpdate.apply(this, args);
    } finally {
      this.startNotes = null;
    }
  };
  pc.addCurvePosition = function (p, x1, y1, cx1, cy1, cx2, cy2, x2, y2, out, o, tangents) {
    if (this.startNotes && (p === 0 || Number.isNaN(p) || (tangents && p < 0.001))) {
      note(this.startNotes, 'path-start', this.bones.slice(Math.max(0, o / 3 - 1)));
    }
    return addCurvePosition.call(this, p, x1, y1, cx1, cy1, cx2, cy2, x2, y2, out, o, tangents);
  };
}

// ------------------------------------------------------------ what a touched bone moves

function weightedBones(att, boneNames) {
  if (!att || !Array.isArray(att.vertices)) return [];
  const count = att.type === 'mesh' || att.type === undefined ? (att.uvs?.length ?? 0) / 2 : att.vertexCount;
  if (!(count > 0) || att.vertices.length === count * 2) return [];
  const out = new Set();
  for (let i = 0; i < att.vertices.length;) {
    const n = att.vertices[i++];
    for (let k = 0; k < n; k++, i += 4) out.add(boneNames[att.vertices[i]]);
  }
  return [...out];
}

function skinList(json) {
  const skins = json.skins ?? [];
  return Array.isArray(skins) ? skins : Object.entries(skins).map(([name, attachments]) => ({ name, attachments }));
}

// The links of a 4.x skeleton along which a difference spreads, read from its JSON.
export function solverGraph(json) {
  const boneNames = (json.bones ?? []).map((b) => b.name);
  const children = new Map(boneNames.map((n) => [n, []]));
  for (const b of json.bones ?? []) if (b.parent) children.get(b.parent)?.push(b.name);
  const slotBone = new Map((json.slots ?? []).map((s) => [s.name, s.bone]));
  // Per slot, the bones its attachments are weighted to, in any skin; linked meshes take their
  // parent mesh's vertices.
  const slotWeights = new Map();
  const skins = skinList(json);
  for (const skin of skins) {
    for (const [slot, atts] of Object.entries(skin.attachments ?? {})) {
      for (const att of Object.values(atts ?? {})) {
        let src = att;
        if (att?.type === 'linkedmesh') {
          const parentSkin = skins.find((s) => s.name === (att.skin ?? 'default'));
          src = parentSkin?.attachments?.[slot]?.[att.parent];
        }
        const bones = weightedBones(src, boneNames);
        if (!bones.length) continue;
        if (!slotWeights.has(slot)) slotWeights.set(slot, new Set());
        for (const b of bones) slotWeights.get(slot).add(b);
      }
    }
  }
  const slotReads = (slot) => [slotBone.get(slot), ...(slotWeights.get(slot) ?? [])].filter(Boolean);
  // Each constraint: the bones it poses and the bones whose pose it reads.
  const constraints = [
    ...(json.ik ?? []).map((c) => ({ kind: 'ik', name: c.name, bones: c.bones, reads: [c.target], data: c })),
    ...(json.transform ?? []).map((c) => ({ kind: 'transform', name: c.name, bones: c.bones, reads: [c.target], data: c })),
    ...(json.path ?? []).map((c) => ({ kind: 'path', name: c.name, bones: c.bones, reads: slotReads(c.target), data: c })),
  ];
  // IK constraints that a key anywhere makes compress or stretch.
  const ikKeysStretch = new Set();
  for (const anim of Object.values(json.animations ?? {})) {
    for (const [name, keys] of Object.entries(anim.ik ?? {})) if ((keys ?? []).some((k) => k.compress || k.stretch)) ikKeysStretch.add(name);
  }
  return { boneNames, children, slotBone, slotWeights, constraints, ikKeysStretch };
}

// Every bone a set of touched bones moves: their descendants and the bones of every constraint
// that reads one of them, again and again.
export function spread(graph, touched) {
  const out = new Set(touched);
  const stack = [...out];
  const add = (n) => { if (n && !out.has(n)) { out.add(n); stack.push(n); } };
  while (stack.length) {
    const n = stack.pop();
    for (const c of graph.children.get(n) ?? []) add(c);
    for (const c of graph.constraints) if (c.reads.includes(n)) for (const b of c.bones) add(b);
  }
  return out;
}

// The differences that touch bones by the data alone, for a rollback from `from` to `to`.
export function fixedTouches(graph, from, to) {
  const ids = new Set(differencesFor(from, to).map((d) => d.id));
  const touches = [];
  if (ids.has('ik-no-stretch')) {
    for (const c of graph.constraints) {
      if (c.kind === 'ik' && (c.data.compress || c.data.stretch || graph.ikKeysStretch.has(c.name))) for (const b of c.bones) touches.push(['ik-no-stretch', b]);
    }
  }
  if (ids.has('transform-modes')) {
    for (const c of graph.constraints) {
      if (c.kind === 'transform' && (c.data.local || c.data.relative)) for (const b of c.bones) touches.push(['transform-modes', b]);
    }
  }
  if (ids.has('ik-setup-flags')) {
    for (const c of graph.constraints) {
      if (c.kind === 'ik' && (c.data.compress || c.data.stretch || c.data.uniform)) for (const b of c.bones) touches.push(['ik-setup-flags', b]);
    }
  }
  return touches;
}

// Local rotations that differ by a whole turn or more between the two poses, where a solver
// does not forgive it.
// 3.5 has no local transform constraints, so there they are no difference of the solvers.
export function turnTouches(graph, refRotations, outRotations, to) {
  const touches = [];
  if (!refRotations || !outRotations) return touches;
  const turned = (n) => Math.abs((refRotations.get(n) ?? 0) - (outRotations.get(n) ?? 0)) > 1;
  for (const c of graph.constraints) {
    if (c.kind === 'ik' && c.bones.some(turned)) for (const b of c.bones) touches.push(['rotation-turns', b]);
    if (c.kind === 'transform' && to !== '3.5' && c.data.local && c.data.relative && turned(c.data.target)) for (const b of c.bones) touches.push(['rotation-turns', b]);
  }
  return touches;
}

// For one pose: per bone and per slot, the differences that touch it (in the table's order).
// `touches` lists [id, bone name] pairs; only the ids a rollback from `from` to `to` meets count.
export function coverage(graph, from, to, touches) {
  const ids = new Set(differencesFor(from, to).map((d) => d.id));
  const byId = new Map();
  for (const [id, bone] of touches) {
    if (!ids.has(id)) continue;
    if (!byId.has(id)) byId.set(id, new Set());
    byId.get(id).add(bone);
  }
  const bones = new Map(), slots = new Map();
  const mark = (map, name, id) => { if (!map.has(name)) map.set(name, []); if (!map.get(name).includes(id)) map.get(name).push(id); };
  // In the table's order, so that a bone touched by several differences names them alike.
  const ordered = DIFFERENCE_IDS.filter((id) => byId.has(id)).map((id) => [id, byId.get(id)]);
  for (const [id, direct] of ordered) {
    const all = spread(graph, direct);
    for (const b of all) mark(bones, b, id);
    for (const [slot, bone] of graph.slotBone) {
      if (all.has(bone) || [...(graph.slotWeights.get(slot) ?? [])].some((b) => all.has(b))) mark(slots, slot, id);
    }
  }
  return { bones, slots };
}
