// The shown vault's documents as a tree, drawn a window of rows at a time so that thousands of
// entries stay fast, with the actions that create, upload and delete.
import { useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../bridge";
import { useDocsTexts } from "../../i18n/docsTexts";
import { useNoticeTexts } from "../../i18n/noticeTexts";
import { navigate } from "../../routing/route";
import { Spinner } from "../../ui/Spinner";
import { docHost } from "../../vault/docHost";
import { createDocument, DocExistsError } from "../../vault/docOps";
import { parentOf, visibleRows, type DocIndex } from "../../vault/docTree";
import { vaultOps } from "../../vault/store";
import { focusEditorWhenOpened } from "./focusIntent";
import { treeKey } from "./treeKeys";
import { uploadFiles } from "./upload";

const ROW = 28;

type Ask = { kind: "doc" | "folder"; base: string } | null;

const rowId = (path: string) => `tree-row-${encodeURIComponent(path).replace(/%/g, "_")}`;
const rowClass = (kind: "folder" | "file", active: boolean) => `tree-row ${kind}${active ? " active" : ""}`;

export const relativeToDocs = (path: string) => (path.startsWith("docs/") ? path.slice(5) : path);

/** A typed path under docs/: no empty, "." or ".." segment, no leading "/". */
export function docsPath(typed: string): string | null {
  const parts = typed.trim().replace(/^\/+|\/+$/g, "").split("/");
  if (parts.some((p) => !p || p === "." || p === ".." || p !== p.trim())) return null;
  return `docs/${parts.join("/")}`;
}

function PathForm({ label, initial, onSubmit, onCancel }: { label: string; initial: string; onSubmit(v: string): Promise<void>; onCancel(): void }) {
  const t = useDocsTexts();
  const [value, setValue] = useState(initial);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  return (
    <form
      className="stack path-form"
      onSubmit={async (e) => {
        e.preventDefault();
        setBusy(true);
        try {
          await onSubmit(value);
        } catch (err) {
          setError(errorText(err));
        } finally {
          setBusy(false);
        }
      }}
    >
      <input aria-label={label} placeholder={label} value={value} onChange={(e) => setValue(e.target.value)} autoFocus
        onKeyDown={(e) => e.key === "Escape" && onCancel()} data-testid="path-input" />
      <div className="row">
        <button type="submit" className="primary" disabled={busy || !value.trim()}>{t.create}</button>
        <button type="button" onClick={onCancel}>{t.cancel}</button>
      </div>
      {error && <p className="error" role="alert">{error}</p>}
    </form>
  );
}

export function TreePanel({ vault, index, loading, error, openPath, onChanged }: {
  vault: string;
  index: DocIndex | null;
  loading: boolean;
  error: string | null;
  openPath: string | null;
  onChanged(): Promise<void>;
}) {
  const t = useDocsTexts();
  const notices = useNoticeTexts();
  const [open, setOpen] = useState<Set<string>>(new Set());
  const [ask, setAsk] = useState<Ask>(null);
  const [confirm, setConfirm] = useState<string | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);
  const [active, setActive] = useState(0);
  const scroller = useRef<HTMLDivElement>(null);
  const picker = useRef<HTMLInputElement>(null);

  // The open document's folders are shown open.
  useEffect(() => {
    if (!openPath) return;
    setOpen((o) => {
      const next = new Set(o);
      for (let dir = parentOf(openPath); dir.includes("/"); dir = parentOf(dir)) next.add(dir);
      return next.size === o.size ? o : next;
    });
  }, [openPath]);

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setHeight(el.clientHeight));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const rows = useMemo(() => (index ? visibleRows(index, open) : []), [index, open]);
  useEffect(() => {
    if (index) performance.mark("quevra:tree-shown");
  }, [index]);

  // The row the keys act on: the open document's when it is shown, else where the keys left it.
  useEffect(() => {
    const at = openPath ? rows.findIndex((r) => r.path === openPath) : -1;
    if (at >= 0) setActive(at);
  }, [openPath, rows]);
  const activeRow = rows[Math.min(active, rows.length - 1)];

  const onTreeKey = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget) return;
    const action = treeKey(e.key, rows, active, open);
    if (action.kind === "none") return;
    e.preventDefault();
    if (action.kind === "move") {
      setActive(action.index);
      const el = scroller.current;
      if (el) {
        const top = action.index * ROW;
        if (top < el.scrollTop) el.scrollTop = top;
        else if (top + ROW > el.scrollTop + el.clientHeight) el.scrollTop = top + ROW - el.clientHeight;
      }
    } else if (action.kind === "toggle") toggle(action.folder);
    else navigate({ view: "docs", path: action.path });
  };

  const first = Math.max(0, Math.floor(scrollTop / ROW) - 10);
  const last = Math.min(rows.length, Math.ceil((scrollTop + height) / ROW) + 10);
  const targetFolder = openPath ? parentOf(openPath) : "docs";

  const run = async (label: string, action: () => Promise<unknown>) => {
    setBusy(label);
    setActionError(null);
    try {
      await action();
      await onChanged();
    } catch (err) {
      setActionError(errorText(err));
    } finally {
      setBusy(null);
    }
  };

  const toggle = (folder: string) =>
    setOpen((o) => {
      const next = new Set(o);
      if (next.has(folder)) next.delete(folder);
      else next.add(folder);
      return next;
    });

  const onDrop = (e: React.DragEvent) => {
    e.preventDefault();
    const files = [...e.dataTransfer.files];
    if (files.length > 0) void run(t.uploading, () => uploadFiles(vault, targetFolder, files));
  };

  return (
    <section className="tree" onDragOver={(e) => e.preventDefault()} onDrop={onDrop} data-testid="doc-tree">
      <div className="toolbar">
        <button type="button" onClick={() => setAsk({ kind: "doc", base: relativeToDocs(targetFolder) })} title={t.newDoc} data-testid="new-doc">+ {t.newDoc}</button>
        <button type="button" onClick={() => setAsk({ kind: "folder", base: relativeToDocs(targetFolder) })} title={t.newFolder} data-testid="new-folder">{t.newFolder}</button>
        <button type="button" onClick={() => picker.current?.click()} title={t.upload}>{t.upload}</button>
        <input ref={picker} type="file" multiple hidden data-testid="upload-input"
          onChange={(e) => {
            const files = [...(e.target.files ?? [])];
            e.target.value = "";
            if (files.length > 0) void run(t.uploading, () => uploadFiles(vault, targetFolder, files));
          }} />
      </div>
      {ask && (
        <PathForm
          label={ask.kind === "doc" ? t.docPath : t.folderPath}
          initial={ask.base && ask.base !== "docs" ? `${ask.base}/` : ""}
          onCancel={() => setAsk(null)}
          onSubmit={async (typed) => {
            let path = docsPath(typed);
            if (!path) throw new Error(t.invalidPath(typed));
            if (ask.kind === "folder") {
              await vaultOps.createFolder(vault, relativeToDocs(path));
              setOpen((o) => new Set(o).add(path as string));
            } else {
              if (!/\.[A-Za-z0-9]+$/.test(path)) path += ".md";
              const name = path.slice(path.lastIndexOf("/") + 1).replace(/\.md$/i, "");
              try {
                await createDocument(docHost, vault, path, `# ${name}\n\n`);
              } catch (err) {
                // An existing document is never written over.
                throw err instanceof DocExistsError ? new Error(t.docExists(err.path)) : err;
              }
              focusEditorWhenOpened(vault, path);
              navigate({ view: "docs", path });
            }
            setAsk(null);
            await onChanged();
          }}
        />
      )}
      {busy && <p className="muted"><Spinner label={busy} /></p>}
      {actionError && <p className="error" role="alert">{actionError}</p>}
      {error && <p className="error" role="alert">{error}</p>}
      {loading && !index && <p className="muted"><Spinner label="…" /></p>}
      {index && rows.length === 0 && (
        <div className="muted no-docs" data-testid="no-docs">
          <p>{t.noDocs}</p>
          <p className="hint" data-testid="where-docs-live">{t.whereDocsLive}</p>
        </div>
      )}
      <div className="rows" ref={scroller} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)} role="tree" tabIndex={0}
        aria-label={notices.treeLabel} aria-activedescendant={activeRow ? rowId(activeRow.path) : undefined} onKeyDown={onTreeKey}>
        <div style={{ height: rows.length * ROW }} className="rows-inner">
          {rows.slice(first, last).map((row, i) => {
            const top = (first + i) * ROW;
            const pad = 8 + row.depth * 14;
            if (row.kind === "folder") {
              return (
                <div key={row.path} id={rowId(row.path)} className={rowClass("folder", row === activeRow)} role="treeitem"
                  aria-expanded={open.has(row.path)} aria-level={row.depth + 1} data-folder={row.path} style={{ top, paddingLeft: pad }}>
                  <button type="button" className="row-main" tabIndex={-1} onClick={() => { setActive(first + i); toggle(row.path); }}>
                    <span className="caret">{open.has(row.path) ? "▾" : "▸"}</span> {row.title}
                  </button>
                  {confirm === row.path ? (
                    <span className="row-confirm">
                      <button type="button" className="danger" data-testid="confirm-delete-folder"
                        onClick={() => { setConfirm(null); void run(t.deleteFolder, () => vaultOps.deleteFolder(vault, relativeToDocs(row.path))); }}>
                        {t.deleteFolder}
                      </button>
                      <button type="button" onClick={() => setConfirm(null)}>{t.cancel}</button>
                    </span>
                  ) : (
                    <button type="button" className="row-action" title={t.deleteFolder} aria-label={t.deleteFolder}
                      tabIndex={row === activeRow ? 0 : -1} onClick={() => setConfirm(row.path)}>×</button>
                  )}
                </div>
              );
            }
            return (
              <div key={row.path} id={rowId(row.path)} className={rowClass("file", row === activeRow)} role="treeitem"
                aria-selected={openPath === row.path} aria-level={row.depth + 1} data-doc={row.path} style={{ top, paddingLeft: pad + 14 }}>
                <button type="button" className="row-main" tabIndex={-1} title={row.path} onClick={() => navigate({ view: "docs", path: row.path })}>
                  {row.title}
                </button>
              </div>
            );
          })}
        </div>
      </div>
    </section>
  );
}
