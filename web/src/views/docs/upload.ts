// Files picked or dropped become attachments in a vault folder. A name already taken in the
// folder (by an earlier file, or by another file of the same upload) is never written over: the
// file gets the first free name with "-2", "-3"… before its extension, and the caller says so.
import { listDocEntries } from "../../bridge";
import { freeName } from "../../vault/freeName";
import { bytesToBase64 } from "../../vault/files";
import { vaultOps } from "../../vault/store";

export interface Uploaded {
  path: string;
  /** The file's own name, when it was saved under another. */
  renamedFrom: string | null;
}

export async function uploadFiles(vault: string, folder: string, files: File[]): Promise<Uploaded[]> {
  const taken = new Set((await listDocEntries(vault)).map((e) => e.path));
  const uploaded: Uploaded[] = [];
  for (const file of files) {
    const name = freeName(file.name, (n) => taken.has(`${folder}/${n}`));
    const path = `${folder}/${name}`;
    taken.add(path);
    const bytes = new Uint8Array(await file.arrayBuffer());
    await vaultOps.upload(vault, path, bytesToBase64(bytes));
    uploaded.push({ path, renamedFrom: name === file.name ? null : file.name });
  }
  return uploaded;
}
