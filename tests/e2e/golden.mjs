// Comparing a PNG the application drew with a golden PNG under goldens/, by the
// rule of the application's own golden tests: a pixel differs when a channel is
// off by more than 24, and up to one pixel in 1,000 may differ (anti-aliased
// text between builds of the font stack). TAVLO_UPDATE_GOLDENS=1 writes the
// golden anew.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
const channelsOf = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 };

// The picture as { width, height, rgb: one [r, g, b] triple per pixel, row by row }.
// Reads the 8-bit, non-interlaced pictures Qt writes; anything else throws.
export function decodePNG(bytes) {
  if (!bytes.subarray(0, 8).equals(signature)) throw new Error('not a PNG file');
  let header;
  let palette;
  const data = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], color: body[9], interlace: body[12] };
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const channels = channelsOf[header?.color];
  if (!header || header.depth !== 8 || header.interlace !== 0 || !channels) {
    throw new Error(`unsupported PNG ${JSON.stringify(header)}`);
  }
  const { width, height } = header;
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * stride + x] = (line[x] + predicted) & 0xff;
    }
  }
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0; i < width * height; ++i) {
    const p = pixels.subarray(i * channels, (i + 1) * channels);
    const [r, g, b] = header.color === 3 ? palette.subarray(p[0] * 3, p[0] * 3 + 3)
      : channels <= 2 ? [p[0], p[0], p[0]] : p;
    rgb.set([r, g, b], i * 3);
  }
  return { width, height, rgb };
}

export function differingPixels(actual, golden, tolerance) {
  if (actual.width !== golden.width || actual.height !== golden.height) return actual.width * actual.height;
  let count = 0;
  for (let i = 0; i < actual.width * actual.height; ++i) {
    for (let c = 0; c < 3; ++c) {
      if (Math.abs(actual.rgb[i * 3 + c] - golden.rgb[i * 3 + c]) > tolerance) {
        ++count;
        break;
      }
    }
  }
  return count;
}

// Throws when the PNG file at picturePath differs from goldens/<name>.png;
// the drawn picture is then kept in the temporary folder, which the message names.
export function expectMatchesGolden(picturePath, name) {
  const golden = path.join(path.dirname(new URL(import.meta.url).pathname), 'goldens', `${name}.png`);
  if (process.env.TAVLO_UPDATE_GOLDENS) {
    fs.mkdirSync(path.dirname(golden), { recursive: true });
    fs.copyFileSync(picturePath, golden);
    return;
  }
  if (!fs.existsSync(golden)) throw new Error(`no golden picture ${golden} (make it with TAVLO_UPDATE_GOLDENS=1)`);
  const actual = decodePNG(fs.readFileSync(picturePath));
  const bad = differingPixels(actual, decodePNG(fs.readFileSync(golden)), 24);
  if (bad > (actual.width * actual.height) / 1000) {
    const kept = path.join(os.tmpdir(), `tavlo-${name}.png`);
    fs.copyFileSync(picturePath, kept);
    throw new Error(`${name}: ${bad} pixels differ from ${golden}; the picture drawn is ${kept}`);
  }
}
