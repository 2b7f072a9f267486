// Files picked or dropped become attachments in a vault folder.
import { bytesToBase64 } from "../../vault/files";
import { vaultOps } from "../../vault/store";

export async function uploadFiles(vault: string, folder: string, files: File[]): Promise<string[]> {
  const paths: string[] = [];
  for (const file of files) {
    const path = `${folder}/${file.name}`;
    const bytes = new Uint8Array(await file.arrayBuffer());
    await vaultOps.upload(vault, path, bytesToBase64(bytes));
    paths.push(path);
  }
  return paths;
}
