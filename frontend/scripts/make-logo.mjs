// Draws the two logo images of the pages and writes them as PNG files:
//   src/shared/assets/logo.png               1024 x 1024: the mark on a dark rounded tile
//   src/shared/assets/logo-icon-trimmed.png   270 x 159:  the mark alone, trimmed
// The mark is five rounded bars of a voice level, blue to violet (the
// --primary and --accent tokens). Run with node from frontend/ after changing
// the design; the PNG files are committed.

import { writeFileSync, mkdirSync } from "node:fs";
import { deflateSync } from "node:zlib";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const outDir = resolve(here, "../src/shared/assets");

// --- PNG encoding (8-bit RGBA, no interlace) -------------------------------

const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "ascii");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function encodePng(width, height, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const raw = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 4 + 1)] = 0; // filter: none
    rgba.copy(raw, y * (width * 4 + 1) + 1, y * width * 4, (y + 1) * width * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// --- Drawing ----------------------------------------------------------------

function hslToRgb(h, s, l) {
  s /= 100;
  l /= 100;
  const k = (n) => (n + h / 30) % 12;
  const a = s * Math.min(l, 1 - l);
  const f = (n) => l - a * Math.max(-1, Math.min(k(n) - 3, Math.min(9 - k(n), 1)));
  return [f(0) * 255, f(8) * 255, f(4) * 255];
}

const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const PRIMARY = hslToRgb(217, 91, 60);
const ACCENT = hslToRgb(262, 83, 58);
const TILE_TOP = hslToRgb(222, 47, 13);
const TILE_BOTTOM = hslToRgb(222, 47, 7);

// Signed distance to a rounded rectangle centred at (cx, cy).
function roundedRect(px, py, cx, cy, halfW, halfH, radius) {
  const qx = Math.abs(px - cx) - halfW + radius;
  const qy = Math.abs(py - cy) - halfH + radius;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - radius;
}

const BAR_HEIGHTS = [0.45, 0.75, 1, 0.75, 0.45];

// The mark inside the box (x0, y0, w, h): its coverage at a point and its colour there.
function markAt(px, py, x0, y0, w, h) {
  const barW = w * (38 / 270);
  const gap = w * (20 / 270);
  for (let i = 0; i < BAR_HEIGHTS.length; i++) {
    const cx = x0 + i * (barW + gap) + barW / 2;
    const halfH = (BAR_HEIGHTS[i] * h) / 2;
    if (roundedRect(px, py, cx, y0 + h / 2, barW / 2, halfH, barW / 2) <= 0) return mix(PRIMARY, ACCENT, (px - x0) / w);
  }
  return null;
}

const SAMPLES = 4; // per axis

function render(width, height, shade) {
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const colour = shade(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES);
          if (!colour) continue;
          r += colour[0];
          g += colour[1];
          b += colour[2];
          a += 1;
        }
      }
      const o = (y * width + x) * 4;
      if (a > 0) {
        rgba[o] = Math.round(r / a);
        rgba[o + 1] = Math.round(g / a);
        rgba[o + 2] = Math.round(b / a);
        rgba[o + 3] = Math.round((a / (SAMPLES * SAMPLES)) * 255);
      }
    }
  }
  return rgba;
}

function logo(size) {
  const tileHalf = size * 0.44;
  const markW = size * 0.5;
  const markH = markW * (159 / 270);
  const x0 = (size - markW) / 2;
  const y0 = (size - markH) / 2;
  return render(size, size, (px, py) => {
    if (roundedRect(px, py, size / 2, size / 2, tileHalf, tileHalf, size * 0.2) > 0) return null;
    return markAt(px, py, x0, y0, markW, markH) ?? mix(TILE_TOP, TILE_BOTTOM, py / size);
  });
}

function trimmedIcon(width, height) {
  return render(width, height, (px, py) => markAt(px, py, 0, 0, width, height));
}

mkdirSync(outDir, { recursive: true });
writeFileSync(resolve(outDir, "logo.png"), encodePng(1024, 1024, logo(1024)));
writeFileSync(resolve(outDir, "logo-icon-trimmed.png"), encodePng(270, 159, trimmedIcon(270, 159)));
