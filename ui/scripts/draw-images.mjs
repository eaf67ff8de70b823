// Draws the product logo and the application icons as PNG files with nothing but node's zlib.
// Run from ui/: `node scripts/draw-images.mjs`. The outputs are committed; rerun only when the
// drawing changes.
import { deflateSync } from "node:zlib";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = join(here, "..");
const iconsDir = join(uiDir, "..", "icons");

const PURPLE = [0x8b, 0x4e, 0xff];
const CYAN = [0x6a, 0xff, 0xeb];
const DARK = [0x16, 0x13, 0x13];

const CRC_TABLE = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "latin1");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Picks each row's filter by the smallest sum of signed residuals, the usual heuristic.
function filterRows(rgba, width, height) {
  const stride = width * 4;
  const out = Buffer.alloc((stride + 1) * height);
  const candidate = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const row = rgba.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? rgba.subarray((y - 1) * stride, y * stride) : null;
    let best = -1;
    let bestScore = Infinity;
    for (let type = 0; type < 5; type++) {
      let score = 0;
      for (let i = 0; i < stride; i++) {
        const a = i >= 4 ? row[i - 4] : 0;
        const b = prev ? prev[i] : 0;
        const c = prev && i >= 4 ? prev[i - 4] : 0;
        const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][type];
        const v = (row[i] - predictor) & 0xff;
        candidate[i] = v;
        score += v < 128 ? v : 256 - v;
      }
      if (score < bestScore) {
        bestScore = score;
        best = type;
        out[y * (stride + 1)] = type;
        candidate.copy(out, y * (stride + 1) + 1);
      }
    }
  }
  return out;
}

function encodePng(rgba, width, height) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 6; // colour type RGBA
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const idat = deflateSync(filterRows(rgba, width, height), { level: 9 });
  return Buffer.concat([
    signature,
    chunk("IHDR", ihdr),
    chunk("IDAT", idat),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Distance from p to the segment a-b.
function segmentDistance(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - ax - t * dx, py - ay - t * dy);
}

const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);

// The mark in unit coordinates: a ring on a dark disc, a "K" of three rounded strokes.
// Each layer answers a signed distance (negative inside) and a colour at that point.
const layers = [
  {
    distance: (x, y) => Math.hypot(x, y) - 0.8,
    colour: () => DARK,
  },
  {
    distance: (x, y) => Math.abs(Math.hypot(x, y) - 0.86) - 0.05,
    colour: (x, y) => mix(PURPLE, CYAN, Math.max(0, Math.min(1, (x - y + 1.2) / 2.4))),
  },
  {
    distance: (x, y) =>
      Math.min(
        segmentDistance(x, y, -0.3, -0.46, -0.3, 0.46),
        segmentDistance(x, y, -0.22, 0.06, 0.34, -0.46),
        segmentDistance(x, y, -0.06, -0.08, 0.36, 0.46),
      ) - 0.085,
    colour: (x, y) => mix(CYAN, PURPLE, Math.max(0, Math.min(1, (y + 0.5) / 1.0))),
  },
];

function draw(width, height) {
  const rgba = Buffer.alloc(width * height * 4);
  const half = Math.min(width, height) / 2;
  const cx = width / 2;
  const cy = height / 2;
  for (let py = 0; py < height; py++) {
    for (let px = 0; px < width; px++) {
      const x = (px + 0.5 - cx) / half;
      const y = (py + 0.5 - cy) / half;
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (const layer of layers) {
        // One pixel of soft edge, whatever the image size.
        const coverage = Math.max(0, Math.min(1, 0.5 - layer.distance(x, y) * half));
        if (coverage === 0) continue;
        const [lr, lg, lb] = layer.colour(x, y);
        const outA = coverage + a * (1 - coverage);
        r = (lr * coverage + r * a * (1 - coverage)) / outA;
        g = (lg * coverage + g * a * (1 - coverage)) / outA;
        b = (lb * coverage + b * a * (1 - coverage)) / outA;
        a = outA;
      }
      const i = (py * width + px) * 4;
      if (a > 0) {
        rgba[i] = Math.round(r);
        rgba[i + 1] = Math.round(g);
        rgba[i + 2] = Math.round(b);
        rgba[i + 3] = Math.round(a * 255);
      }
    }
  }
  return encodePng(rgba, width, height);
}

// The logo keeps its historical ".jpg" name; its bytes are PNG.
const outputs = [
  [join(uiDir, "public", "logo.jpg"), 282, 250],
  [join(iconsDir, "32x32.png"), 32, 32],
  [join(iconsDir, "128x128.png"), 128, 128],
  [join(iconsDir, "128x128@2x.png"), 256, 256],
  [join(iconsDir, "icon.png"), 512, 512],
];

for (const [path, width, height] of outputs) {
  mkdirSync(dirname(path), { recursive: true });
  const png = draw(width, height);
  writeFileSync(path, png);
  console.log(`${path}: ${width}x${height}, ${png.length} bytes`);
}
