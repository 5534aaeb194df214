// The rollback's edits on a parsed skeleton, and its output text, as a user
// would script them with Node.js. Used by rollback.js (one file) and
// rollback-batch.js (a folder in one process).
'use strict';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function rollbackKeyframe(key, timeline) {
  if (!('time' in key)) key.time = 0;
  if (timeline === 'rotate' && !('angle' in key)) key.angle = 0;
  if (timeline === 'scale') {
    if (!('x' in key)) key.x = 1;
    if (!('y' in key)) key.y = 1;
  }
  const curve = key.curve;
  if (typeof curve === 'number' && Math.trunc(curve) !== 999999) {
    const c2 = 'c2' in key ? key.c2 : 0;
    const c3 = 'c3' in key ? key.c3 : 1;
    const c4 = 'c4' in key ? key.c4 : 1;
    delete key.c2; delete key.c3; delete key.c4; delete key.curve;
    key.curve = [curve, c2, c3, c4];
  }
}

function walk(value, timeline) {
  if (Array.isArray(value)) {
    for (const item of value) {
      // Objects in the array are keyframes; arrays in arrays hold none.
      if (isObject(item)) rollbackKeyframe(item, timeline);
    }
  } else if (isObject(value)) {
    for (const name of Object.keys(value)) walk(value[name], name);
  }
}

// The text of a 3.8 skeleton file rolled back: compact, ASCII, CR LF.
function rollbackText(source) {
  const root = JSON.parse(source.replace(/^\uFEFF/, ''));

  if (Array.isArray(root.skins)) {
    const skins = {};
    for (const skin of root.skins) {
      if (isObject(skin) && skin.name) skins[skin.name] = skin.attachments ?? {};
    }
    delete root.skins;
    root.skins = skins;
  }

  if (isObject(root.animations)) {
    for (const [name, anim] of Object.entries(root.animations)) {
      if (!isObject(anim) || !('path' in anim) || 'paths' in anim) continue;
      const renamed = {};
      for (const [k, v] of Object.entries(anim)) renamed[k === 'path' ? 'paths' : k] = v;
      root.animations[name] = renamed;
    }
  }
  if ('animations' in root) walk(root.animations, 'animations');

  const text = JSON.stringify(root).replace(/[\u007f-\uffff]/g,
    (c) => '\\u' + c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0'));
  return text + '\r\n';
}

module.exports = { rollbackText };
