// Reads a window dump made by xwd (ZPixmap, 24 or 32 bits per pixel) and
// says whether the middle of the viewer holds a drawing in colour.
// Usage: node xwd_colour.mjs dump.xwd
// Prints one line of figures; exits 0 when the box holds enough coloured
// pixels and they are not mostly black, 1 otherwise, 2 on an unreadable dump.
import { readFileSync } from 'node:fs';

const file = process.argv[2];
const buf = readFileSync(file);
// The header is 25 big-endian 32-bit fields, then the window name.
const field = (i) => buf.readUInt32BE(i * 4);
const [headerSize, , format, , width, height] = [0, 1, 2, 3, 4, 5].map(field);
const byteOrder = field(7);
const bitsPerPixel = field(11);
const bytesPerLine = field(12);
const masks = [field(14), field(15), field(16)];
const colours = field(19);
if (format !== 2 || (bitsPerPixel !== 32 && bitsPerPixel !== 24) || masks.some((m) => m === 0)) {
  console.log(`unreadable dump: format ${format}, ${bitsPerPixel} bits per pixel`);
  process.exit(2);
}
const data = headerSize + colours * 12;
const shift = (mask) => Math.log2(mask & -mask);
const bytes = bitsPerPixel / 8;

function pixel(x, y) {
  const at = data + y * bytesPerLine + x * bytes;
  let v = 0;
  for (let i = 0; i < bytes; i++) v += buf[at + i] * 2 ** (8 * (byteOrder === 0 ? i : bytes - 1 - i));
  return masks.map((m) => Math.floor((v & m) / 2 ** shift(m)) & 255);
}

// The middle third across and the middle half down: between the side panels
// and above the bottom panel at the window's usual sizes, where the fitted
// skeleton is drawn.
const box = { left: Math.floor(width / 3), right: Math.floor((2 * width) / 3), top: Math.floor(height / 4), bottom: Math.floor((3 * height) / 4) };
// The background is the commonest colour along the box's edges.
const edge = new Map();
const count = (x, y) => {
  const key = pixel(x, y).join(',');
  edge.set(key, (edge.get(key) ?? 0) + 1);
};
for (let x = box.left; x < box.right; x++) [box.top, box.bottom - 1].forEach((y) => count(x, y));
for (let y = box.top; y < box.bottom; y++) [box.left, box.right - 1].forEach((x) => count(x, y));
const background = [...edge.entries()].sort((a, b) => b[1] - a[1])[0][0].split(',').map(Number);
let figure = 0;
let coloured = 0;
let dark = 0;
for (let y = box.top; y < box.bottom; y++) {
  for (let x = box.left; x < box.right; x++) {
    const [r, g, b] = pixel(x, y);
    if (Math.abs(r - background[0]) + Math.abs(g - background[1]) + Math.abs(b - background[2]) <= 30) continue;
    figure++;
    if (Math.max(r, g, b) - Math.min(r, g, b) > 40) coloured++;
    if (r + g + b < 60) dark++;
  }
}
const area = (box.right - box.left) * (box.bottom - box.top);
const ok = figure > area * 0.03 && coloured > figure * 0.2 && dark < figure * 0.5;
console.log(`${width}x${height} box ${area} px: figure ${figure}, coloured ${coloured}, dark ${dark}, background ${background.join(',')}`);
process.exit(ok ? 0 : 1);
