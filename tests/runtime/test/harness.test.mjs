// Tests of the runtime suite itself: a hand-made 3.8/3.7 equivalent of a tiny 4.2 skeleton must
// pass, each deliberate fault in it must be caught under the right kind, and the 3.x atlas and
// JSON checks must refuse what the C readers refuse.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { compareFiles, readWarnings, warningLines } from '../lib/compare-files.mjs';
import { readAtlas3x } from '../lib/atlas-3x.mjs';
import { checkJson3x } from '../lib/json-3x.mjs';
import { sampleTimes } from '../lib/compare-poses.mjs';
import { toVersion } from '../lib/export-form.mjs';
import { FIXTURES } from '../lib/fixtures.mjs';
import { rngFrom } from '../lib/model.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixture = (name) => readFileSync(join(here, '..', 'fixtures', name), 'utf8');
const tiny = { name: 'tiny.json', text: fixture('tiny.json') };
const tinyAtlas = fixture('tiny.atlas');

function run(to, json, { atlas = fixture(`tiny${to.replace('.', '')}.atlas`), lost = {}, original = tiny, from = '4.2', warnings = [] } = {}) {
  return compareFiles({ original, from, output: { name: `out${to}`, text: typeof json === 'string' ? json : JSON.stringify(json) }, to, atlasOriginal: tinyAtlas, atlasOutput: atlas, lost, warnings });
}
const tiny38 = () => JSON.parse(fixture('tiny38.json'));
const tiny37 = () => JSON.parse(fixture('tiny37.json'));
const failedKinds = (r) => Object.entries(r.failures ?? {}).filter(([, n]) => n > 0).map(([k]) => k);

describe('a faithful rollback passes', () => {
  for (const to of ['3.8', '3.7']) {
    test(`tiny 4.2 against its hand-made ${to} form`, async () => {
      const r = await run(to, fixture(`tiny${to.replace('.', '')}.json`));
      assert.deepEqual([r.load, r.reader, r.atlas.errors, failedKinds(r)], [[], [], [], []]);
      assert.equal(r.pass, true);
    });
  }
  test('a 4.2 fixture against itself in 4.2', async () => {
    const r = await run('4.2', tiny.text, { atlas: tinyAtlas });
    assert.equal(r.pass, true);
    assert.equal(r.kinds.bonePosition.error, 0);
  });
});

describe('deliberate faults are caught', () => {
  const cases = [
    ['a rotate key moved in time', (j) => { j.animations.move.bones.arm.rotate[1].time = 0.6; }, 'bonePosition'],
    ['a rotation of 270 not split (3.8 turns the short way)', (j) => { j.animations.move.bones.arm.rotate.splice(1, 1); }, 'boneMatrix'],
    ['a colour changed', (j) => { j.animations.move.slots.arm.color[1].color = 'ff0000e0'; }, 'color'],
    ['a dark colour changed', (j) => { j.animations.move.slots.hand.twoColor[1].dark = '405070'; }, 'color'],
    ['a curve left linear', (j) => { const k = j.animations.move.bones.hand.translate[0]; delete k.curve; delete k.c2; delete k.c3; delete k.c4; }, 'bonePosition'],
    ['an attachment key shows the wrong image', (j) => { j.animations.move.slots.arm.attachment[1].name = 'arm'; }, 'attachment'],
    ['a draw order offset changed', (j) => { j.animations.move.drawOrder[0].offsets[0].offset = 1; }, 'drawOrder'],
    ['an event moved', (j) => { j.animations.move.events[0].time = 0.3; }, 'events'],
    ['a deform key changed', (j) => { j.animations.move.deform.default.cloth.cloth[1].vertices = [5, 0, 5, 1]; }, 'vertices'],
    ['the mix of an IK key changed', (j) => { j.animations.move.ik.reach[0].mix = 0.4; }, 'boneMatrix'],
    ['a bone dropped', (j) => { j.bones.pop(); j.ik = []; delete j.animations.move.ik; delete j.animations.move.bones.target; }, 'structure'],
    ['an animation dropped', (j) => { j.animations = { other: {} }; }, 'structure'],
  ];
  for (const [what, change, kind] of cases) {
    test(`${what} (3.8)`, async () => {
      const j = tiny38();
      change(j);
      const r = await run('3.8', j);
      assert.equal(r.pass, false);
      assert.ok(failedKinds(r).includes(kind), `expected ${kind}, got ${failedKinds(r).join(',') || 'none'}`);
    });
  }
  test('with every constraint\'s mixes at 0 a changed IK mix does not show, as posed it does', async () => {
    const j = tiny38();
    j.animations.move.ik.reach[0].mix = 0.4;
    const r = await run('3.8', j);
    assert.equal(r.constraintsOff.pass, true);
    assert.ok(failedKinds(r).includes('boneMatrix'));
  });
  test('a colour changed (3.7)', async () => {
    const j = tiny37();
    j.animations.move.slots.arm.color[1].color = 'ff2000ff';
    const r = await run('3.7', j);
    assert.equal(r.pass, false);
    assert.deepEqual(failedKinds(r), ['color']);
  });
  test('a key without "time" or "angle" is NaN in the 3.7 TypeScript reader', async () => {
    for (const change of [(j) => { delete j.animations.move.bones.arm.rotate[0].time; }, (j) => { delete j.animations.move.bones.arm.rotate[1].angle; }]) {
      const j = tiny37();
      change(j);
      const r = await run('3.7', j);
      assert.equal(r.pass, false);
      assert.match(r.reader.join(), /time|angle/);
      assert.ok(failedKinds(r).includes('boneMatrix'));
      assert.match(r.kinds.boneMatrix.where, /not a number/);
    }
  });
  test('a curve left in the 3.8 form is not read by 3.7', async () => {
    const j = tiny37();
    Object.assign(j.animations.move.bones.hand.translate[0], { curve: 0.25, c2: 0.25, c3: 0.75, c4: 1 });
    const r = await run('3.7', j);
    assert.equal(r.pass, false);
    assert.ok(r.reader.some((e) => e.includes('not a 3.7 curve')));
    assert.ok(failedKinds(r).includes('bonePosition'));
  });
  test('a 4.x timeline name left in fails to load in 3.8', async () => {
    const j = tiny38();
    j.animations.move.slots.arm.rgba = j.animations.move.slots.arm.color;
    delete j.animations.move.slots.arm.color;
    const r = await run('3.8', j);
    assert.equal(r.pass, false);
    assert.match(r.load.join(), /Invalid timeline type for a slot: rgba/);
  });
});

describe('solver differences', () => {
  // The tiny skeleton with a local transform constraint that shears the arm by its offset: 3.x
  // adds the shear mix to the bone's shearY, where it never reaches the world transform.
  const withConstraint = (json, constraint) => { const j = typeof json === 'string' ? JSON.parse(json) : json; j.transform = [{ name: 'follow', order: 1, bones: ['arm'], target: 'target', ...constraint }]; return j; };
  const shear42 = () => withConstraint(tiny.text, { local: true, shearY: 20, mixRotate: 0, mixX: 0, mixScaleX: 0, mixShearY: 1 });
  const shear38 = () => withConstraint(tiny38(), { local: true, shearY: 20, rotateMix: 0, translateMix: 0, scaleMix: 0, shearMix: 1 });
  const original = (j) => ({ name: 'tiny.json', text: JSON.stringify(j) });

  test('the bones a known difference touches are measured apart, the rest must match', async () => {
    const r = await run('3.8', shear38(), { original: original(shear42()) });
    assert.equal(r.pass, true);
    assert.ok(r.solver['transform-local'].worstScore > 1, 'the runtimes really pose the arm differently');
    assert.match(r.solver['transform-local'].worst.where, /bone (arm|hand)|slot (arm|hand)/);
    assert.equal(r.constraintsOff.pass, true);
  });
  test('a fault under a known difference still fails with the constraints off', async () => {
    const j = shear38();
    j.animations.move.bones.arm.rotate[1].time = 0.6;
    const r = await run('3.8', j, { original: original(shear42()) });
    assert.equal(r.pass, false);
    assert.equal(r.constraintsOff.pass, false);
    assert.ok(r.constraintsOff.failures.bonePosition > 0 || r.constraintsOff.failures.boneMatrix > 0);
  });
  test('a constraint posed differently where no known difference explains it fails', async () => {
    const world42 = withConstraint(tiny.text, { mixRotate: 0.5, mixX: 0.5, mixScaleX: 0, mixShearY: 0 });
    const world38 = withConstraint(tiny38(), { rotateMix: 0.5, translateMix: 0.25, scaleMix: 0, shearMix: 0 });
    const r = await run('3.8', world38, { original: original(world42) });
    assert.equal(r.pass, false);
    assert.equal(r.constraintsOff.pass, true);
    assert.ok(failedKinds(r).includes('bonePosition'));
    assert.deepEqual(Object.keys(r.solver), []);
  });
});

describe('what only a warning allows', () => {
  const original = (j) => ({ name: 'tiny.json', text: JSON.stringify(j) });
  const tiny42 = () => JSON.parse(tiny.text);
  // A transform constraint on the arm, after the IK on the hand below it, mixed in by "move" only;
  // a second animation keys nothing of it. The 3.8 form puts the transform first.
  const lift42 = { name: 'lift', order: 1, bones: ['arm'], target: 'target', mixRotate: 0, mixX: 0, mixScaleX: 0, mixShearY: 0 };
  const lift38 = { name: 'lift', order: 0, bones: ['arm'], target: 'target', rotateMix: 0, translateMix: 0, scaleMix: 0, shearMix: 0 };
  const still = { bones: { target: { translate: [{ x: 0, y: 0 }, { time: 0.5, x: 0, y: 0 }] } } };
  const ordered = (reordered = true) => {
    const j42 = tiny42(), j38 = tiny38();
    j42.transform = [lift42];
    j42.animations.move.transform = { lift: [{ mixRotate: 0, mixX: 0, mixScaleX: 0, mixShearY: 0 }, { time: 1, mixRotate: 1, mixX: 1, mixScaleX: 0, mixShearY: 0 }] };
    j38.transform = [{ ...lift38, order: reordered ? 0 : 1 }];
    j38.ik[0].order = reordered ? 1 : 0;
    j38.animations.move.transform = { lift: [{ rotateMix: 0, translateMix: 0, scaleMix: 0, shearMix: 0 }, { time: 1, rotateMix: 1, translateMix: 1, scaleMix: 0, shearMix: 0 }] };
    j42.animations.still = structuredClone(still);
    j38.animations.still = structuredClone(still);
    return { j42, j38 };
  };
  const orderLine = (where) => `3.8 would lose constraint "reach" on the bones below constraint "lift": "lift" now comes first, which poses otherwise where its mixes are not 0: ${where}`;
  const orderCases = [
    ['no warning', true, [], false],
    ['a warning naming the animation that mixes it in', true, [orderLine('animation move')], true],
    ['a warning naming only another animation', true, [orderLine('animation still')], false],
    ['a warning naming the setup pose', true, [orderLine('the setup pose')], true],
    ['the old order kept, though warned', false, [orderLine('animation move')], false],
  ];
  for (const [what, reordered, warnings, pass] of orderCases) {
    test(`constraint order: ${what}`, async () => {
      const { j42, j38 } = ordered(reordered);
      const r = await run('3.8', j38, { original: original(j42), warnings });
      assert.equal(r.pass, pass, JSON.stringify(r.kinds?.bonePosition));
      assert.equal(r.constraintsOff.pass, true);
      if (pass) assert.ok(r.warned['constraint-order'].worstScore > 1, 'the two orders really pose "move" differently');
      else assert.ok(failedKinds(r).includes('boneMatrix'), failedKinds(r).join());
    });
  }
  test('constraint order: the bones above the constrained ones must still match', async () => {
    const { j42, j38 } = ordered();
    j38.animations.move.transform.lift[1].translateMix = 0.5;
    const r = await run('3.8', j38, { original: original(j42), warnings: [orderLine('animation move')] });
    assert.equal(r.pass, false);
    assert.match(r.kinds.bonePosition.where, /bone arm/);
  });

  // The IK made two-bone with stretch, its child off the parent's axis, reaching for a target
  // out of its reach.
  const stretched = (j, key) => {
    j.bones.find((b) => b.name === 'hand').y = -0.32;
    j.bones.find((b) => b.name === 'target').x = 120;
    Object.assign(j.ik[0], { bones: ['arm', 'hand'], stretch: true });
    j.animations.move.ik.reach.forEach((k) => { k.stretch = true; });
    if (key) j.animations.move.ik.reach[1].mix = 1;
    return j;
  };
  const stretchCases = [
    ['no warning', [], false],
    ['a warning naming the constraint', ['3.8 bends two-bone IK "reach" otherwise while it stretches, as its child bone "hand" has a y offset of -0.32: the setup pose and animation move'], true],
    ['a warning naming another constraint', ['3.8 bends two-bone IK "other" otherwise while it stretches, as its child bone "hand" has a y offset of -0.32: the setup pose'], false],
  ];
  for (const [what, warnings, pass] of stretchCases) {
    test(`IK stretch with a child offset: ${what}`, async () => {
      const r = await run('3.8', stretched(tiny38()), { original: original(stretched(tiny42())), warnings });
      assert.equal(r.pass, pass);
      if (pass) assert.ok(r.warned['ik-stretch-offset'].worstScore > 1, 'the runtimes really pose the hand differently');
      else assert.ok(failedKinds(r).some((k) => k === 'bonePosition' || k === 'boneMatrix'));
    });
  }

  // "still" ends on a key the output lacks, or has a key past the original's end.
  const shorterLine = '3.8 animation "still" is now 0 s long, not 0.5 s: its last keys were dropped and no timeline is left to hold its length';
  const durationCases = [
    ['shorter, no warning', (a) => a.bones.target.translate.pop(), [], false],
    ['shorter, named', (a) => a.bones.target.translate.pop(), [shorterLine], true],
    ['shorter, another animation named', (a) => a.bones.target.translate.pop(), ['3.8 animation "move" is now empty, not 1 s long: its last keys were dropped'], false],
    ['longer, though named', (a) => { a.bones.target.translate[1].time = 0.7; }, [shorterLine], false],
  ];
  for (const [what, change, warnings, pass] of durationCases) {
    test(`duration: ${what}`, async () => {
      const j42 = tiny42(), j38 = tiny38();
      j42.animations.still = structuredClone(still);
      j38.animations.still = structuredClone(still);
      change(j38.animations.still);
      const r = await run('3.8', j38, { original: original(j42), warnings });
      assert.equal(r.pass, pass);
      if (pass) assert.deepEqual([r.warned.shorter.worst.error, r.warned.shorter.worst.where], [0.5, 'animation still: 0.0000 s long, not 0.5000 s']);
      else assert.match(r.kinds.structure.where, /animation still: 0\.(0|7)000 s long, not 0\.5000 s/);
    });
  }
  test('a fixture marked to hold a warned kind fails without its warning', async () => {
    const r = await run('3.8', fixture('tiny38.json'), { lost: { constraintOrder: ['3.8'], shorter: ['3.7'] } });
    assert.equal(r.pass, false);
    assert.deepEqual(r.unwarned, ['constraint-order: the fixture holds it, no warning names it']);
    const warned = await run('3.8', fixture('tiny38.json'), { lost: { constraintOrder: ['3.8'] }, warnings: [orderLine('animation move')] });
    assert.equal(warned.pass, true);
  });
  test('the warning lines are read by their names and stable words', () => {
    const json = { ik: [{ name: 'knee' }], transform: [{ name: 'lift' }, { name: 'push' }, { name: 'mid' }], animations: { raise: {}, wave: {}, gust: {}, 'mid-on': {} } };
    const order = (where) => `3.8 would lose constraint "push" on the bones below constraint "lift": "lift" now comes first, which poses otherwise where its mixes are not 0: ${where}`;
    const cases = [
      [order('animation raise'), { constraints: ['push', 'lift'], animations: ['raise'], setup: false }],
      [order('the setup pose and animations wave, raise and gust'), { constraints: ['push', 'lift'], animations: ['raise', 'wave', 'gust'], setup: true }],
      [order('animations wave, raise, gust, a, b and 2 more'), { constraints: ['push', 'lift'], animations: ['raise', 'wave', 'gust'], setup: true }],
      // A name that begins another's is not that one.
      [order('animation mid-on'), { constraints: ['push', 'lift'], animations: ['mid-on'], setup: false }],
      ['3.8 cannot order constraints "lift", "push" and "mid" so that none loses its result on the bones below another: they keep their order, so the pose differs',
        { constraints: ['lift', 'push', 'mid'], animations: [], setup: true }],
    ];
    for (const [line, want] of cases) {
      const [got] = readWarnings([line], json).order;
      assert.deepEqual({ ...got, animations: [...got.animations].sort() }, { ...want, animations: want.animations.sort() }, line);
    }
    const w = readWarnings([
      '3.8 bends two-bone IK "knee" otherwise while it stretches, as its child bone "shin" has a y offset of -0.32: animation wave',
      '3.8 animation "gust" is now empty, not 0.7 s long: its last keys were dropped',
      '3.7 animation "wave" is now 1.2 s long, not 1.6 s: its last keys were dropped',
      'an unrelated warning naming "raise" and "knee"',
    ], json);
    assert.deepEqual([w.order, [...w.stretch], [...w.shorter].sort()], [[], ['knee'], ['gust', 'wave']]);
  });
  test('the warnings come from morvane-cli --json lines or from its standard error', () => {
    const json = '{"input":"a.json","status":"written","warnings":["first","second \\"x\\""]}\n{"input":"a.atlas","warnings":[]}\n';
    const stderr = 'a.json: warning: first\na.json: failed: not a skeleton\nmorvane-cli: 1 written, 0 skipped, 0 failed\n';
    assert.deepEqual(warningLines(json), ['first', 'second "x"']);
    assert.deepEqual(warningLines(stderr), ['first']);
  });
});

describe('what pixi-spine forgives but the C readers do not', () => {
  const cases = [
    ['an attachment key without "name"', (j) => { delete j.animations.move.slots.arm.attachment[0].name; }, /name undefined/],
    ['a skin without "attachments"', (j) => { j.skins.push({ name: 'empty' }); }, /no "attachments"/],
    ['the refused version 3.8.75', (j) => { j.skeleton.spine = '3.8.75'; }, /not a version 3.8 readers take/],
    ['no hash', (j) => { delete j.skeleton.hash; }, /hash: missing/],
    ['a 4.x root section', (j) => { j.physics = []; }, /physics: a root member/],
    ['an empty timeline', (j) => { j.animations.move.bones.target.translate = []; }, /an empty timeline/],
    ['constraint orders with a gap', (j) => { j.ik[0].order = 1; }, /never applied/],
    ['a 4.x "attachments" section', (j) => { j.animations.move.attachments = {}; }, /section "attachments" is dropped/],
  ];
  for (const [what, change, message] of cases) {
    test(what, async () => {
      const j = tiny38();
      change(j);
      const r = await run('3.8', j);
      assert.equal(r.pass, false);
      assert.match(r.reader.join('\n'), message);
    });
  }
  test('3.7 wants skins as an object and path timelines under "paths"', () => {
    const errors = checkJson3x({ skeleton: { hash: 'h', spine: '3.7.94' }, bones: [], skins: [], animations: { a: { path: {} } } }, '3.7');
    assert.match(errors.join('\n'), /3.7 reads an object/);
    assert.match(errors.join('\n'), /section "path" is dropped by 3.7/);
  });
  test('3.7 scale keys need both x and y', () => {
    const errors = checkJson3x({ skeleton: { hash: 'h', spine: '3.7' }, bones: [], animations: { a: { bones: { b: { scale: [{ x: 2 }] } } } } }, '3.7');
    assert.match(errors.join('\n'), /y undefined/);
  });
});

describe('atlases', () => {
  test('the 4.x form passes pixi-spine\'s reader but not the 3.8 C reader', async () => {
    const r = await run('3.8', fixture('tiny38.json'), { atlas: tinyAtlas });
    assert.equal(r.pass, false);
    assert.ok(r.atlas.errors.every((e) => e.startsWith('3.8 C reader')), r.atlas.errors.join('\n'));
    assert.ok(r.atlas.errors.length > 0);
  });
  const good = fixture('tiny38.atlas');
  const cases = [
    ['a region moved', (t) => t.replace('xy: 2, 14', 'xy: 3, 14'), /arm-alt x 3, not 2/],
    ['a lost split', (t) => t.replace('  split: 2, 3, 4, 5\n  pad: 1, 1, 0, 0\n', ''), /cloth split null/],
    ['a wrong original size', (t) => t.replace('orig: 20, 20\n  offset: 1, 0', 'orig: 18, 19\n  offset: 1, 0'), /originalWidth 18, not 20/],
    ['a missing format line', (t) => t.replace('format: RGBA8888\n', ''), /filter.*where the reader takes "format"|format ".*" is not one/],
    ['a trailing blank', (t) => t.replace('index: 3', 'index: 3 '), /trailing blank/],
    ['a missing index', (t) => t.replace('  index: 3\n', ''), /where "index: \.\.\." belongs|"images\/hand"/],
  ];
  for (const [what, change, message] of cases) {
    test(what, async () => {
      const r = await run('3.8', fixture('tiny38.json'), { atlas: change(good) });
      assert.equal(r.pass, false);
      assert.match(r.atlas.errors.join('\n'), message);
    });
  }
  test('the positional reader reads split, pad and rotation', () => {
    const { regions, errors } = readAtlas3x(good, '3.8');
    assert.deepEqual(errors, []);
    const cloth = regions.find((r) => r.name === 'cloth');
    assert.deepEqual([cloth.split, cloth.pad, cloth.originalWidth], [[2, 3, 4, 5], [1, 1, 0, 0], 20]);
    assert.equal(regions.find((r) => r.name === 'images/hand').degrees, 90);
  });
  test('3.7 takes rotate only as true or false', () => {
    assert.deepEqual(readAtlas3x(good.replace('rotate: true', 'rotate: 90'), '3.8').errors, []);
    assert.match(readAtlas3x(good.replace('rotate: true', 'rotate: 90'), '3.7').errors.join(), /not true or false/);
  });
});

describe('losses a fixture holds on purpose', () => {
  // Built from the generator's own fixtures, compared 4.2 -> 4.2 (legal) with the loss applied.
  const build = (name) => {
    const f = FIXTURES.find((x) => x.name === name);
    const seed = 7;
    return toVersion(f.build(rngFrom(seed)).model, '4.2');
  };
  const both = ['3.8', '3.7', '4.2'];
  test('physics dropped: passes only when marked, and says how far physics moves bones', async () => {
    const model = build('physics');
    const dropped = structuredClone(model);
    delete dropped.physics;
    delete dropped.animations.walk.physics;
    // The remaining constraints keep their relative order, renumbered 0..n-1.
    const all = [...dropped.ik, ...dropped.transform, ...dropped.path].sort((a, b) => a.order - b.order);
    all.forEach((c, i) => { c.order = i; });
    const original = { name: 'physics.json', text: JSON.stringify(model) };
    const unmarked = await compareFiles({ original, from: '4.2', output: { name: 'o', text: JSON.stringify(dropped) }, to: '4.2' });
    const marked = await compareFiles({ original, from: '4.2', output: { name: 'o', text: JSON.stringify(dropped) }, to: '4.2', lost: { physics: both } });
    assert.equal(unmarked.pass, false);
    assert.equal(marked.pass, true);
    assert.ok(marked.physicsEffect > 0.01);
    assert.ok(marked.lost.physics.worstScore > 1);
  });
  test('physics dropped without renumbering the orders is still caught when marked', async () => {
    const model = build('physics');
    const dropped = structuredClone(model);
    delete dropped.physics;
    const marked = await compareFiles({ original: { name: 'p', text: JSON.stringify(model) }, from: '4.2', output: { name: 'o', text: JSON.stringify(dropped) }, to: '4.2', lost: { physics: both } });
    assert.equal(marked.pass, false);
  });
  test('inherit keys dropped: passes when marked; another fault next to it still fails', async () => {
    const model = build('inherit');
    const dropped = structuredClone(model);
    delete dropped.animations.switch.bones.child.inherit;
    const original = { name: 'inherit.json', text: JSON.stringify(model) };
    const ok = await compareFiles({ original, from: '4.2', output: { name: 'o', text: JSON.stringify(dropped) }, to: '4.2', lost: { inherit: both } });
    assert.equal(ok.pass, true);
    dropped.animations.plain.bones.parent.rotate[1].value = -50;
    const bad = await compareFiles({ original, from: '4.2', output: { name: 'o', text: JSON.stringify(dropped) }, to: '4.2', lost: { inherit: both } });
    assert.equal(bad.pass, false);
  });
  test('a loss with no exact form is recorded, not failed, but a missing bone still fails', async () => {
    const model = build('mix-xy');
    const policy = structuredClone(model);
    for (const c of [...policy.transform, ...policy.path]) { delete c.mixY; delete c.mixScaleY; }
    const original = { name: 'mix-xy.json', text: JSON.stringify(model) };
    const r = await compareFiles({ original, from: '4.2', output: { name: 'o', text: JSON.stringify(policy) }, to: '4.2', lost: { mixXY: both } });
    assert.equal(r.pass, true);
    assert.ok(r.lost.mixXY.worstScore > 1);
    policy.animations = {};
    const missing = await compareFiles({ original, from: '4.2', output: { name: 'o', text: JSON.stringify(policy) }, to: '4.2', lost: { mixXY: both } });
    assert.equal(missing.pass, false);
  });
});

describe('sample times and export forms', () => {
  test('every key time and 30 per second up to the end', () => {
    const t = sampleTimes({ bones: { b: { rotate: [{ value: 1 }, { time: 0.05, value: 2 }] } }, events: [{ time: 0.1 }] }, 0.1);
    assert.deepEqual(t.map((x) => Number(x.toFixed(6))), [0, 0.033333, 0.05, 0.066667, 0.1]);
  });
  test('4.0 keeps deform in its own section and writes hidden attachment keys as null', () => {
    const model = { skeleton: { hash: 'h' }, bones: [{ name: 'root' }], skins: [{ name: 'default', attachments: { s: { l: { type: 'linkedmesh', parent: 'm', timelines: false } } } }],
      animations: { a: { slots: { s: { attachment: [{ time: 1 }] } }, attachments: { default: { s: { m: { deform: [{ time: 0 }] } } } }, drawOrder: [{}] } } };
    const v40 = toVersion(model, '4.0');
    assert.deepEqual(Object.keys(v40.animations.a), ['slots', 'deform', 'drawOrder']);
    assert.equal(v40.animations.a.slots.s.attachment[0].name, null);
    assert.equal(v40.skins[0].attachments.s.l.deform, false);
    assert.equal(v40.skeleton.spine, '4.0.64');
    const v41 = toVersion(model, '4.1');
    assert.ok(!('name' in v41.animations.a.slots.s.attachment[0]));
    assert.ok('attachments' in v41.animations.a);
  });
  test('4.1 and 4.0 have no physics or inherit; 4.0 has no sequences', () => {
    const model = { skeleton: { hash: 'h' }, bones: [{ name: 'root', inherit: 'noScale' }], physics: [{}], skins: [{ name: 'default', attachments: { s: { r: { sequence: { count: 2 } } } } }], animations: { a: { physics: {}, bones: { root: { inherit: [{}] } } } } };
    const v41 = toVersion(model, '4.1');
    assert.deepEqual([v41.physics, v41.bones[0].transform, v41.animations.a.physics, v41.animations.a.bones.root.inherit], [undefined, 'noScale', undefined, undefined]);
    assert.throws(() => toVersion(model, '4.0'), /sequences need 4.1/);
  });
});
