import { describe, expect, test } from "vitest";
import { chunkLevel, meetingFileName, toBase64, wavFile, wavHeader } from "./wav";

// A tone as 16-bit little-endian samples, cut into chunks of `size` samples as capture sends them.
function toneChunks(seconds: number, rate: number, hz: number, size: number): Uint8Array[] {
  const count = Math.round(seconds * rate);
  const all = new Int16Array(count);
  for (let i = 0; i < count; i++) all[i] = Math.round(Math.sin((2 * Math.PI * hz * i) / rate) * 16000);
  const bytes = new Uint8Array(all.buffer);
  const chunks: Uint8Array[] = [];
  for (let at = 0; at < bytes.byteLength; at += size * 2) chunks.push(bytes.slice(at, at + size * 2));
  return chunks;
}

const fromBase64 = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
const concat = (parts: Uint8Array[]) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.byteLength, 0));
  parts.reduce((at, p) => (out.set(p, at), at + p.byteLength), 0);
  return out;
};
const ascii = (b: Uint8Array, at: number, n: number) => String.fromCharCode(...b.subarray(at, at + n));

describe("wav", () => {
  test("the header of 16 kHz mono 16-bit PCM", () => {
    const h = wavHeader(32000, 16000);
    const v = new DataView(h.buffer);
    expect(h.byteLength).toBe(44);
    expect([ascii(h, 0, 4), ascii(h, 8, 4), ascii(h, 12, 4), ascii(h, 36, 4)]).toEqual(["RIFF", "WAVE", "fmt ", "data"]);
    expect({
      riffSize: v.getUint32(4, true), fmtSize: v.getUint32(16, true), format: v.getUint16(20, true),
      channels: v.getUint16(22, true), rate: v.getUint32(24, true), byteRate: v.getUint32(28, true),
      blockAlign: v.getUint16(32, true), bits: v.getUint16(34, true), dataSize: v.getUint32(40, true),
    }).toEqual({ riffSize: 36 + 32000, fmtSize: 16, format: 1, channels: 1, rate: 16000, byteRate: 32000, blockAlign: 2, bits: 16, dataSize: 32000 });
  });

  test("a tone's samples round-trip through the file and its Base64", () => {
    const chunks = toneChunks(0.5, 16000, 1000, 171);
    const file = fromBase64(toBase64(wavFile(chunks, 16000)));
    const samples = new Int16Array(file.buffer.slice(44));
    const original = new Int16Array(concat(chunks).buffer);
    expect(samples.length).toBe(8000);
    expect(Array.from(samples)).toEqual(Array.from(original));
    expect(samples[4]).toBe(Math.round(Math.sin((2 * Math.PI * 1000 * 4) / 16000) * 16000));
  });

  test("a trailing odd byte is left out of the data", () => {
    const file = wavFile([new Uint8Array([1, 0, 2]), new Uint8Array([0, 3])], 16000);
    expect(new DataView(file.buffer).getUint32(40, true)).toBe(4);
    expect(Array.from(file.subarray(44))).toEqual([1, 0, 2, 0]);
  });

  test("Base64 is the standard encoding at every padding and slice boundary", () => {
    expect([new Uint8Array([]), new Uint8Array([102]), new Uint8Array([102, 111]), new Uint8Array([102, 111, 111])].map(toBase64))
      .toEqual(["", "Zg==", "Zm8=", "Zm9v"]);
    for (const n of [49151, 49152, 49153, 100000]) {
      const bytes = new Uint8Array(n).map((_, i) => (i * 7 + 3) & 255);
      const text = toBase64(bytes);
      expect(text).toMatch(/^[A-Za-z0-9+/]*={0,2}$/);
      expect(Array.from(fromBase64(text))).toEqual(Array.from(bytes));
    }
  });

  test("an hour at 16 kHz is assembled whole and encodes to the exact Base64", () => {
    // 3600 s × 16000 samples × 2 bytes, in chunks of 170 samples as a 48 kHz device gives them.
    const chunk = new Uint8Array(340).map((_, i) => i & 255);
    const count = Math.ceil((3600 * 16000) / 170);
    const chunks = new Array<Uint8Array>(count).fill(chunk);
    const file = wavFile(chunks, 16000);
    expect(file.byteLength).toBe(44 + count * 340);
    expect(new DataView(file.buffer).getUint32(40, true)).toBe(count * 340);
    const text = toBase64(file);
    expect(text.length).toBe(4 * Math.ceil(file.byteLength / 3));
    expect(text).toMatch(/^[A-Za-z0-9+/]{1000}/);
    // The head decodes to the header and the tail to the last chunk.
    expect(Array.from(fromBase64(text.slice(0, 60)).subarray(0, 44))).toEqual(Array.from(file.subarray(0, 44)));
    const tailBytes = 3 * 200; // a whole number of Base64 groups from the end
    const tail = fromBase64(text.slice(text.length - (4 * tailBytes) / 3));
    expect(tail.byteLength).toBeLessThanOrEqual(tailBytes);
    expect(Array.from(tail.subarray(tail.byteLength - 340))).toEqual(Array.from(chunk));
  }, 120_000);

  test("the level of a chunk is its peak", () => {
    expect(chunkLevel(new Uint8Array(new Int16Array([0, -16384, 100]).buffer))).toBeCloseTo(0.5, 3);
    expect(chunkLevel(new Uint8Array(new Int16Array([-32768]).buffer))).toBe(1);
    expect(chunkLevel(new Uint8Array(0))).toBe(0);
  });
});

describe("meetingFileName", () => {
  const at = new Date(2026, 0, 5, 9, 3, 7);
  test.each<[string, string[], string]>([
    ["free", [], "meeting-20260105-090307.wav"],
    ["taken once", ["meeting-20260105-090307.wav"], "meeting-20260105-090307-2.wav"],
    ["taken twice", ["meeting-20260105-090307.wav", "meeting-20260105-090307-2.wav"], "meeting-20260105-090307-3.wav"],
    ["a gap is reused", ["meeting-20260105-090307.wav", "meeting-20260105-090307-3.wav"], "meeting-20260105-090307-2.wav"],
  ])("%s", (_n, taken, want) => expect(meetingFileName(at, (n) => taken.includes(n))).toBe(want));
});
