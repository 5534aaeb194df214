// Reads an atlas the way the 3.8 (and 3.7) C runtime does: by position, not by name. Every line
// that runtime would misread or refuse is an error here, so a file that passes loads there.

const FORMATS = ['Alpha', 'Intensity', 'LuminanceAlpha', 'RGB565', 'RGBA4444', 'RGB888', 'RGBA8888'];
const FILTERS = ['Nearest', 'Linear', 'MipMap', 'MipMapNearestNearest', 'MipMapLinearNearest', 'MipMapNearestLinear', 'MipMapLinearLinear'];
const REPEATS = ['none', 'x', 'y', 'xy'];
const INT = /^-?\d+$/;

export function readAtlas3x(text, version = '3.8') {
  const errors = [];
  const pages = [], regions = [];
  // C trims leading blanks and a CR before the line end; anything else stays part of the value.
  const lines = text.split('\n').map((l) => l.replace(/\r$/, ''));
  let i = 0;
  const fail = (n, msg) => errors.push(`line ${n + 1}: ${msg}`);
  const entry = (expect, counts) => {
    const n = i;
    const raw = lines[i++];
    if (raw === undefined) { fail(n, `end of file where "${expect}" belongs`); return null; }
    const line = raw.replace(/^[ \t]+/, '');
    if (/[ \t]$/.test(line)) fail(n, `trailing blank after "${line.trim()}"`);
    const colon = line.indexOf(':');
    if (colon < 0) { fail(n, `"${line}" where "${expect}: ..." belongs`); return null; }
    const key = line.slice(0, colon).trim();
    const values = line.slice(colon + 1).split(',').map((v) => v.trim());
    return { n, key, values, ok: !counts || counts.includes(values.length) };
  };
  const expectKey = (e, key) => {
    if (e && e.key !== key) fail(e.n, `"${e.key}" where the reader takes "${key}" by its place`);
  };
  const ints = (e, what, count) => {
    if (!e) return null;
    if (e.values.length !== count || !e.values.every((v) => INT.test(v))) {
      fail(e.n, `${what} needs ${count} whole numbers, got "${e.values.join(',')}"`);
      return null;
    }
    return e.values.map(Number);
  };

  let page = null;
  while (i < lines.length) {
    const n = i;
    const raw = lines[i];
    if (raw.trim() === '') { page = null; i++; continue; }
    if (/^[ \t]/.test(raw) && page === null) fail(n, 'indented line where a page name belongs');
    if (page === null) {
      i++;
      page = { name: raw.trim() };
      pages.push(page);
      let e = entry('size', null);
      if (e && e.values.length === 2) {
        expectKey(e, 'size');
        [page.width, page.height] = ints(e, 'size', 2) ?? [];
        e = entry('format', null);
      }
      expectKey(e, 'format');
      if (e && !(e.values.length === 1 && FORMATS.includes(e.values[0]))) fail(e.n, `format "${e?.values.join(',')}" is not one the reader knows`);
      e = entry('filter', null);
      expectKey(e, 'filter');
      if (e && !(e.values.length === 2 && e.values.every((v) => FILTERS.includes(v)))) fail(e.n, `filter "${e.values.join(',')}" is not two filters the reader knows`);
      e = entry('repeat', null);
      expectKey(e, 'repeat');
      if (e && !(e.values.length === 1 && REPEATS.includes(e.values[0]))) fail(e.n, `repeat "${e.values.join(',')}" is not none, x, y or xy`);
      continue;
    }
    // A region: rotate, xy, size, [split, [pad]], orig, offset, index.
    i++;
    const region = { name: raw.trim(), page: page.name };
    let e = entry('rotate', null);
    expectKey(e, 'rotate');
    if (e) {
      const v = e.values.join(',');
      if (v === 'true') region.degrees = 90;
      else if (v === 'false') region.degrees = 0;
      else if (version === '3.8' && INT.test(v)) region.degrees = Number(v);
      else fail(e.n, `rotate "${v}" is not ${version !== '3.8' ? 'true or false' : 'true, false or degrees'}`);
    }
    e = entry('xy', null); expectKey(e, 'xy');
    [region.x, region.y] = ints(e, 'xy', 2) ?? [];
    e = entry('size', null); expectKey(e, 'size');
    [region.width, region.height] = ints(e, 'size', 2) ?? [];
    e = entry('orig', null);
    if (e && e.values.length === 4) {
      expectKey(e, 'split');
      region.split = ints(e, 'split', 4);
      e = entry('orig', null);
      if (e && e.values.length === 4) {
        expectKey(e, 'pad');
        region.pad = ints(e, 'pad', 4);
        e = entry('orig', null);
      }
    }
    expectKey(e, 'orig');
    [region.originalWidth, region.originalHeight] = ints(e, 'orig', 2) ?? [];
    e = entry('offset', null); expectKey(e, 'offset');
    [region.offsetX, region.offsetY] = ints(e, 'offset', 2) ?? [];
    e = entry('index', null); expectKey(e, 'index');
    if (e) region.index = ints(e, 'index', 1)?.[0];
    regions.push(region);
  }
  if (pages.length === 0) errors.push('no page');
  return { pages, regions, errors };
}
