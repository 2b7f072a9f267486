// Attachments: their MIME types by extension and their bytes as standard Base64.

const MIME: Record<string, string> = {
  png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", gif: "image/gif", webp: "image/webp",
  svg: "image/svg+xml", bmp: "image/bmp", ico: "image/x-icon", avif: "image/avif", heic: "image/heic",
  tif: "image/tiff", tiff: "image/tiff",
  wav: "audio/wav", mp3: "audio/mpeg", m4a: "audio/mp4", ogg: "audio/ogg", flac: "audio/flac", webm: "video/webm",
  mp4: "video/mp4", mov: "video/quicktime",
  pdf: "application/pdf", json: "application/json", csv: "text/csv", txt: "text/plain", md: "text/markdown",
  html: "text/html", zip: "application/zip",
  doc: "application/msword", docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  xls: "application/vnd.ms-excel", xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  ppt: "application/vnd.ms-powerpoint", pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
};

export const extensionOf = (path: string): string => {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "";
};

export const mimeOf = (path: string): string => MIME[extensionOf(path)] ?? "application/octet-stream";

// SVG can carry script: it is shown as an image (where script never runs), never inlined.
export const isImage = (path: string): boolean => mimeOf(path).startsWith("image/");
export const isWav = (path: string): boolean => extensionOf(path) === "wav";

export const dataUrl = (path: string, base64: string): string => `data:${mimeOf(path)};base64,${base64}`;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}
