// The rollback as a user would script it with Node.js: parse, edit, write.
// Usage: node rollback.js INPUT OUTPUT
'use strict';
const fs = require('fs');

const [input, output] = process.argv.slice(2);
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

const root = JSON.parse(fs.readFileSync(input, 'utf8').replace(/^\uFEFF/, ''));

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
fs.writeFileSync(output, text + '\r\n');
