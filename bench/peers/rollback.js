// The rollback as a user would script it with Node.js: parse, edit, write.
// Usage: node rollback.js INPUT OUTPUT
'use strict';
const fs = require('fs');
const { rollbackText } = require('./rollback-edits');

const [input, output] = process.argv.slice(2);
fs.writeFileSync(output, rollbackText(fs.readFileSync(input, 'utf8')));
