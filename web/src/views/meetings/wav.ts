// A recording as a WAV file: 16-bit mono PCM at the capture's rate, and its Base64 text for the
// vault. The chunks stay as they came until the save, so a failed save keeps everything.
import { freeName } from "../../vault/freeName";

const HEADER_BYTES = 44;

/** The 44-byte RIFF header of a 16-bit mono PCM file with `dataBytes` of samples. */
export function wavHeader(dataBytes: number, sampleRate: number): Uint8Array {
  const header = new Uint8Array(HEADER_BYTES);
  const view = new DataView(header.buffer);
  const ascii = (at: number, s: string) => {
    for (let i = 0; i < s.length; i++) header[at + i] = s.charCodeAt(i);
  };
  const channels = 1;
  const bytesPerSample = 2;
  ascii(0, "RIFF");
  view.setUint32(4, 36 + dataBytes, true);
  ascii(8, "WAVE");
  ascii(12, "fmt ");
  view.setUint32(16, 16, true); // size of the fmt chunk
  view.setUint16(20, 1, true); // PCM
  view.setUint16(22, channels, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * channels * bytesPerSample, true);
  view.setUint16(32, channels * bytesPerSample, true);
  view.setUint16(34, 16, true);
  ascii(36, "data");
  view.setUint32(40, dataBytes, true);
  return header;
}

/** The whole file: header, then the chunks in order (a trailing odd byte is left out). */
export function wavFile(chunks: readonly Uint8Array[], sampleRate: number): Uint8Array {
  const total = chunks.reduce((n, c) => n + c.byteLength, 0);
  const dataBytes = total - (total % 2);
  const file = new Uint8Array(HEADER_BYTES + dataBytes);
  file.set(wavHeader(dataBytes, sampleRate), 0);
  let at = HEADER_BYTES;
  for (const chunk of chunks) {
    const room = file.byteLength - at;
    if (room <= 0) break;
    file.set(chunk.byteLength > room ? chunk.subarray(0, room) : chunk, at);
    at += Math.min(chunk.byteLength, room);
  }
  return file;
}

// A multiple of 3, so that each slice encodes without padding and the slices join.
const BASE64_SLICE = 3 * 16 * 1024;

/** Standard Base64 of any size, built slice by slice (one string per slice, never per byte). */
export function toBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  for (let at = 0; at < bytes.byteLength; at += BASE64_SLICE) {
    const slice = bytes.subarray(at, Math.min(at + BASE64_SLICE, bytes.byteLength));
    let binary = "";
    for (let i = 0; i < slice.length; i += 4096) {
      binary += String.fromCharCode.apply(null, slice.subarray(i, i + 4096) as unknown as number[]);
    }
    parts.push(btoa(binary));
  }
  return parts.join("");
}

/** The peak of a chunk of 16-bit little-endian samples, from 0 to 1. */
export function chunkLevel(chunk: Uint8Array): number {
  const view = new DataView(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  let peak = 0;
  for (let i = 0; i + 1 < chunk.byteLength; i += 2) peak = Math.max(peak, Math.abs(view.getInt16(i, true)));
  return Math.min(1, peak / 32767);
}

const two = (n: number) => String(n).padStart(2, "0");

/**
 * "meeting-YYYYMMDD-HHMMSS.wav" in local time, with "-2", "-3"… before the extension while the
 * name is taken: a save never replaces an earlier recording.
 */
export function meetingFileName(at: Date, taken: (name: string) => boolean): string {
  const stamp =
    `${at.getFullYear()}${two(at.getMonth() + 1)}${two(at.getDate())}-` +
    `${two(at.getHours())}${two(at.getMinutes())}${two(at.getSeconds())}`;
  return freeName(`meeting-${stamp}.wav`, taken);
}
