// Where the keyboard goes after a change in the documents view: into the editor of a document
// just created, and back to the tree after one is deleted.
let editorFor: string | null = null;

const key = (vault: string, path: string) => `${vault}\u0000${path}`;

/** The document about to open was just created: its editor takes the focus once it is shown. */
export function focusEditorWhenOpened(vault: string, path: string): void {
  editorFor = key(vault, path);
}

/** True once for the document that was just created. */
export function takeEditorFocus(vault: string, path: string): boolean {
  if (editorFor !== key(vault, path)) return false;
  editorFor = null;
  return true;
}

export function focusTree(): void {
  requestAnimationFrame(() => document.querySelector<HTMLElement>('[data-testid="doc-tree"] [role="tree"]')?.focus());
}
