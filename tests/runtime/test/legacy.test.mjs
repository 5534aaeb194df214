// Tests of the suite's 3.6 and 3.5 targets (pixi-spine's unmaintained ports of those runtimes): a
// hand-made 3.6 and 3.5 form of the tiny 4.2 skeleton must pass, deliberate faults in them must be
// caught under the right kind, what 3.5 cannot hold must be measured apart or refused, and the
// ports' atlas readers must see a moved region.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import { compareFiles } from '../lib/compare-files.mjs';
import { readAtlas3x } from '../lib/atlas-3x.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixture = (name) => readFileSync(join(here, '..', 'fixtures', name), 'utf8');
const tiny = { name: 'tiny.json', text: fixture('tiny.json') };

// 3.6 reads the 3.7 form; 3.5 also has no dark colour (a two-colour key keeps its light colour).
function tinyFor(to) {
  const j = JSON.parse(fixture('tiny37.json'));
  j.skeleton.spine = to === '3.6' ? '3.6.53' : '3.5.51';
  if (to === '3.5') {
    for (const s of j.slots) delete s.dark;
    for (const tls of Object.values(j.animations.move.slots)) {
      if (!tls.twoColor) continue;
      tls.color = tls.twoColor.map(({ light, dark, ...key }) => ({ ...key, color: light }));
      delete tls.twoColor;
    }
  }
  return j;
}
function run(to, json, { atlas = fixture('tiny37.atlas'), original = tiny } = {}) {
  return compareFiles({ original, from: '4.2', output: { name: `out${to}`, text: JSON.stringify(json) }, to, atlasOriginal: fixture('tiny.atlas'), atlasOutput: atlas });
}
const failedKinds = (r) => Object.entries(r.failures ?? {}).filter(([, n]) => n > 0).map(([k]) => k);

describe('the 3.6 and 3.5 targets', () => {
  for (const to of ['3.6', '3.5']) {
    test(`tiny 4.2 against its hand-made ${to} form`, async () => {
      const r = await run(to, tinyFor(to));
      assert.deepEqual([r.load, r.reader, r.atlas.errors, failedKinds(r)], [[], [], [], []]);
      assert.equal(r.pass, true);
    });
  }
  test('3.5: the dark colour is measured apart, the light one must match', async () => {
    const r = await run('3.5', tinyFor('3.5'));
    // The hand's dark colour goes to 405060: its blue channel is what is lost.
    assert.ok(Math.abs(r.removed.twoColorDark.worst.error - 0x60 / 255) < 1e-6);
    const j = tinyFor('3.5');
    j.animations.move.slots.hand.color[1].color = '808080ff';
    assert.deepEqual(failedKinds(await run('3.5', j)), ['color']);
  });

  const faults = [
    ['a rotate key moved in time', (j) => { j.animations.move.bones.arm.rotate[1].time = 0.6; }, 'bonePosition'],
    ['a colour changed', (j) => { j.animations.move.slots.arm.color[1].color = 'ff2000ff'; }, 'color'],
    ['an attachment key shows the wrong image', (j) => { j.animations.move.slots.arm.attachment[1].name = 'arm'; }, 'attachment'],
    ['a draw order offset changed', (j) => { j.animations.move.drawOrder[0].offsets[0].offset = 1; }, 'drawOrder'],
    ['a deform key changed', (j) => { j.animations.move.deform.default.cloth.cloth[1].vertices = [5, 0, 5, 1]; }, 'vertices'],
    ['the mix of an IK key changed', (j) => { j.animations.move.ik.reach[0].mix = 0.4; }, 'boneMatrix'],
    ['an event moved', (j) => { j.animations.move.events[0].time = 0.3; }, 'events'],
  ];
  for (const to of ['3.6', '3.5']) {
    for (const [what, change, kind] of faults) {
      test(`${what} (${to})`, async () => {
        const j = tinyFor(to);
        change(j);
        const r = await run(to, j);
        assert.equal(r.pass, false);
        assert.ok(failedKinds(r).includes(kind), `expected ${kind}, got ${failedKinds(r).join(',') || 'none'}`);
      });
    }
  }
});

describe('what 3.5 cannot hold', () => {
  test('a two-colour timeline left in is refused (the port would read it as attachment keys)', async () => {
    const r = await run('3.5', tinyFor('3.6'));
    assert.equal(r.pass, false);
    assert.match(r.reader.join('\n'), /twoColor: a slot timeline 3.5 refuses/);
  });
  test('a clipping or point attachment left in is refused; removed, it is measured apart', async () => {
    for (const [type, extra] of [['clipping', { end: 'arm', vertexCount: 3, vertices: [0, 0, 9, 0, 0, 9] }], ['point', { x: 2, rotation: 10 }]]) {
      const original = JSON.parse(tiny.text);
      original.slots.push({ name: 'extra', bone: 'arm', attachment: 'x' });
      original.skins[0].attachments.extra = { x: { type, ...extra } };
      const out = tinyFor('3.5');
      out.slots.push({ name: 'extra', bone: 'arm' });
      const removed = await run('3.5', out, { original: { name: 'tiny.json', text: JSON.stringify(original) } });
      assert.equal(removed.pass, true, JSON.stringify(removed.failures));
      assert.ok(removed.removed[type].poses > 0);
      out.slots.at(-1).attachment = 'x';
      out.skins.default.extra = { x: { type, ...extra } };
      const left = await run('3.5', out, { original: { name: 'tiny.json', text: JSON.stringify(original) } });
      assert.match(left.reader.join('\n'), new RegExp(`a ${type} attachment, which 3.5 does not know`));
    }
  });
});

describe('IK stretch, which 3.6 and 3.5 do not have', () => {
  // The hand made short and told to stretch, in the setup and in every key (a 4.x key without
  // "stretch" turns it off).
  const stretch = (j) => {
    Object.assign(j.ik[0], { stretch: true, mix: 1 });
    for (const k of j.animations.move.ik.reach) k.stretch = true;
    j.bones.find((b) => b.name === 'hand').length = 5;
    return j;
  };
  for (const to of ['3.6', '3.5']) {
    test(`the IK bones are measured apart; with the constraints off they must match (${to})`, async () => {
      const out = stretch(tinyFor(to));
      const original = { name: 'tiny.json', text: JSON.stringify(stretch(JSON.parse(tiny.text))) };
      const r = await run(to, out, { original });
      assert.equal(r.pass, true);
      assert.ok(r.solver['ik-no-stretch'].worstScore > 1, 'stretch really moves the hand in 4.2');
      out.animations.move.bones.arm.rotate[1].time = 0.6;
      const bad = await run(to, out, { original });
      assert.equal(bad.constraintsOff.pass, false);
    });
  }
});

describe('the ports\' atlas readers', () => {
  const good = fixture('tiny37.atlas');
  for (const to of ['3.6', '3.5']) {
    test(`a moved region is seen by the ${to} runtime's reader and the C reader`, async () => {
      const r = await run(to, tinyFor(to), { atlas: good.replace('xy: 2, 14', 'xy: 3, 14') });
      assert.match(r.atlas.errors.join('\n'), new RegExp(`${to} runtime reader: region arm-alt x 3, not 2`));
      assert.match(r.atlas.errors.join('\n'), new RegExp(`${to} C reader: region arm-alt x 3, not 2`));
    });
  }
  test('3.6 and 3.5 take rotate only as true or false', () => {
    for (const to of ['3.6', '3.5']) assert.match(readAtlas3x(good.replace('rotate: true', 'rotate: 90'), to).errors.join(), /not true or false/);
  });
});

describe('transform constraints 3.5 does not have', () => {
  // A relative world constraint that turns the arm by the target's rotation plus 30 degrees: 3.6
  // poses it as 4.x does; 3.5 has only absolute world constraints and sets the arm to 30 degrees.
  // The rollback keeps the flag and warns, so 3.5 measures the bones it moves apart.
  // The IK is taken out, so that only this constraint moves the arm and the hand.
  const follow = { name: 'follow', order: 0, bones: ['arm'], target: 'target', relative: true, rotation: 30 };
  const withFollow = (j, mixes) => { j.ik = []; delete j.animations.move.ik; j.transform = [{ ...follow, ...mixes }]; return j; };
  const original = () => ({ name: 'tiny.json', text: JSON.stringify(withFollow(JSON.parse(tiny.text), { mixRotate: 1, mixX: 0, mixScaleX: 0, mixShearY: 0 })) });
  const output = (to) => withFollow(tinyFor(to), { rotateMix: 1, translateMix: 0, scaleMix: 0, shearMix: 0 });
  test('a relative constraint poses as in 4.x in 3.6 and is measured apart in 3.5, with the constraints off matching in both', async () => {
    const r36 = await run('3.6', output('3.6'), { original: original() });
    const r35 = await run('3.5', output('3.5'), { original: original() });
    assert.equal(r36.pass, true);
    assert.deepEqual(Object.keys(r36.solver), []);
    assert.equal(r35.pass, true);
    assert.deepEqual(Object.keys(r35.solver), ['transform-modes']);
    assert.ok(r35.solver['transform-modes'].worstScore > 1, 'the runtimes really pose the arm differently');
    assert.match(r35.solver['transform-modes'].worst.where, /bone (arm|hand)|slot (arm|hand)/);
    assert.equal(r35.constraintsOff.pass, true);
  });
});
