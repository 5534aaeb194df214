// A folder of skeletons rolled back by one Node.js process, as a user would
// script it: each INPUT.json is written beside itself as INPUT37.json, and
// each output is flushed to disk before the next file, as morvane-cli does.
// Usage: node rollback-batch.js INPUT...
// A folder given as INPUT stands for every .json directly in it, except an
// X37.json beside its X.json. A file that fails is named on stderr and the
// others go on; the exit status is then 1.
'use strict';
const fs = require('fs');
const path = require('path');
const { rollbackText } = require('./rollback-edits');

const JSON_NAME = /^(.*)(\.json)$/i;

function folderInputs(dir) {
  const names = fs.readdirSync(dir, { withFileTypes: true })
    .filter((e) => e.isFile() && JSON_NAME.test(e.name))
    .map((e) => e.name);
  const present = new Set(names);
  return names
    .filter((name) => {
      const m = /^(.*)37(\.json)$/i.exec(name);
      return !(m && present.has(m[1] + m[2]));
    })
    .sort()
    .map((name) => path.join(dir, name));
}

function writeSynced(file, text) {
  const fd = fs.openSync(file, 'w');
  try {
    const bytes = Buffer.from(text, 'latin1');  // the text is ASCII
    let done = 0;
    while (done < bytes.length) done += fs.writeSync(fd, bytes, done, bytes.length - done);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}

const inputs = [];
for (const arg of process.argv.slice(2)) {
  if (fs.statSync(arg, { throwIfNoEntry: false })?.isDirectory()) inputs.push(...folderInputs(arg));
  else inputs.push(arg);
}

let failed = 0;
for (const input of inputs) {
  try {
    const m = JSON_NAME.exec(input);
    if (!m) throw new Error('not a .json file');
    const output = m[1] + '37' + m[2];
    writeSynced(output, rollbackText(fs.readFileSync(input, 'utf8')));
    process.stdout.write(`${input} -> ${output}\n`);
  } catch (e) {
    process.stderr.write(`${input}: ${e.message}\n`);
    failed++;
  }
}
process.exitCode = failed ? 1 : 0;
