// One open Markdown document: editing with saves on Ctrl+S and after a second without typing,
// the preview, rename or move, delete and its history. An unsaved edit is never dropped: a save
// that fails keeps the text with the error shown, and leaving the document saves it first.
// What opening a document needs is readied ahead, while the page is idle (prepareDocumentView).
import { Suspense, useCallback, useEffect, useRef, useState } from "react";
import { errorText, readDocSource } from "../../bridge";
import * as pendingSaves from "../../app/pendingSaves";
import EditorPane from "../../editor/EditorPane";
import { warmEditor } from "../../editor/warmUp";
import { useDocsTexts } from "../../i18n/docsTexts";
import { navigate } from "../../routing/route";
import { Spinner } from "../../ui/Spinner";
import { preloadable } from "../../ui/preloadable";
import { vaultOps, useVaultStore } from "../../vault/store";
import { focusTree, takeEditorFocus } from "./focusIntent";
import { HistoryPanel } from "./HistoryPanel";
import { docsPath, relativeToDocs } from "./TreePanel";

const Preview = preloadable(() => import("../../preview/Preview").then((m) => m.Preview));

/** Readies the editor, then in a later task loads the preview's renderer. */
export function prepareDocumentView(): void {
  warmEditor();
  setTimeout(() => void Preview.preload(), 0);
}

const IDLE_SAVE_MS = 1000;

type Load = { state: "loading" } | { state: "gone" } | { state: "error"; error: string } | { state: "ready"; text: string };
type Save = { state: "saved" } | { state: "unsaved" } | { state: "saving" } | { state: "failed"; error: string };

export function DocumentView({ vault, path, onChanged }: { vault: string; path: string; onChanged(): Promise<void> }) {
  const t = useDocsTexts();
  const pulled = useVaultStore().pulled[vault] ?? 0;
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [save, setSave] = useState<Save>({ state: "saved" });
  const [hostText, setHostText] = useState<string | null>(null);
  const [mode, setMode] = useState<"edit" | "preview">("edit");
  const [previewText, setPreviewText] = useState("");
  const [panel, setPanel] = useState<"none" | "history" | "rename" | "delete">("none");
  const [renameTo, setRenameTo] = useState("");
  const [actionError, setActionError] = useState<string | null>(null);

  // The text on disk as last read or saved, and the editor's current text, read lazily.
  const disk = useRef("");
  const latest = useRef<string | (() => string)>("");
  const current = {
    get current(): string {
      if (typeof latest.current === "function") latest.current = latest.current();
      return latest.current;
    },
    set current(text: string) {
      latest.current = text;
    },
  };
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const chain = useRef<Promise<boolean>>(Promise.resolve(true));
  const saveError = useRef("");

  const saveNow = useCallback((): Promise<boolean> => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    chain.current = chain.current.then(async () => {
      const text = current.current;
      if (text === disk.current) return true;
      setSave({ state: "saving" });
      try {
        await vaultOps.write(vault, path, text);
        disk.current = text;
        setSave(current.current === text ? { state: "saved" } : { state: "unsaved" });
        return true;
      } catch (error) {
        saveError.current = errorText(error);
        setSave({ state: "failed", error: saveError.current });
        return false;
      }
    });
    return chain.current;
  }, [vault, path]);

  useEffect(() => {
    let live = true;
    setLoad({ state: "loading" });
    setSave({ state: "saved" });
    setHostText(null);
    setPanel("none");
    readDocSource(vault, path).then(
      (text) => {
        if (!live) return;
        if (text === null) return setLoad({ state: "gone" });
        disk.current = text;
        current.current = text;
        setPreviewText(text);
        setLoad({ state: "ready", text });
      },
      (error) => live && setLoad({ state: "error", error: errorText(error) }),
    );
    const flush = async () => {
      if (!(await saveNow())) throw new Error(`${vault}/${path}: ${saveError.current}`);
    };
    const unregister = pendingSaves.register(flush);
    return () => {
      live = false;
      unregister();
      // Leaving with an edit still waiting: it is written now, and stays pending until it is.
      if (current.current !== disk.current) {
        const leaving = flush();
        const release = pendingSaves.register(() => leaving);
        leaving.then(release, release);
      }
    };
  }, [vault, path, saveNow]);

  // The remote changed the vault: an unedited document shows the new text, an edited one keeps
  // the user's.
  useEffect(() => {
    if (pulled === 0 || load.state !== "ready") return;
    if (current.current !== disk.current) return;
    readDocSource(vault, path).then(
      (text) => {
        if (text === null) return setLoad({ state: "gone" });
        if (current.current !== disk.current || text === disk.current) return;
        disk.current = text;
        current.current = text;
        setPreviewText(text);
        setHostText(text);
      },
      () => {},
    );
    // Only a new pull reloads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pulled]);

  // A document just created is for typing into.
  const pane = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (load.state === "ready" && takeEditorFocus(vault, path)) pane.current?.querySelector<HTMLElement>(".cm-content")?.focus();
  }, [load.state, vault, path]);

  const onChange = useCallback(
    (text: () => string) => {
      latest.current = text;
      setSave((s) => (s.state === "unsaved" ? s : { state: "unsaved" }));
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => void saveNow(), IDLE_SAVE_MS);
    },
    [saveNow],
  );

  const rename = async () => {
    const to = docsPath(renameTo);
    if (!to) return setActionError(t.invalidPath(renameTo));
    if (!(await saveNow())) return;
    try {
      await vaultOps.move(vault, path, to);
      await onChanged();
      navigate({ view: "docs", path: to });
    } catch (error) {
      setActionError(errorText(error));
    }
  };

  const remove = async () => {
    try {
      if (timer.current) clearTimeout(timer.current);
      await vaultOps.remove(vault, path);
      disk.current = current.current;
      await onChanged();
      navigate({ view: "docs", path: null });
      focusTree();
    } catch (error) {
      setActionError(errorText(error));
    }
  };

  if (load.state === "loading") return <div className="doc-pane"><Spinner label="…" /></div>;
  if (load.state === "gone") return <div className="doc-pane"><p className="muted" data-testid="doc-gone">{t.gone}</p></div>;
  if (load.state === "error") return <div className="doc-pane"><p className="error" role="alert">{load.error}</p></div>;

  const saveLabel = { saved: t.saved, unsaved: t.unsaved, saving: t.saving, failed: t.saveFailed }[save.state];
  return (
    <div className="doc-pane" data-open-doc={path} ref={pane}>
      <header className="doc-header">
        <span className="doc-path" title={path}>{relativeToDocs(path)}</span>
        <span className={`save-state ${save.state}`} data-testid="save-state" data-state={save.state}>{saveLabel}</span>
        <span className="spacer" />
        <button type="button" aria-pressed={mode === "preview"} data-testid="toggle-preview"
          onClick={() => { setPreviewText(current.current); setMode(mode === "edit" ? "preview" : "edit"); }}>
          {mode === "edit" ? t.preview : t.edit}
        </button>
        <button type="button" aria-pressed={panel === "history"} data-testid="history" onClick={() => setPanel(panel === "history" ? "none" : "history")}>{t.history}</button>
        <button type="button" data-testid="rename" onClick={() => { setRenameTo(relativeToDocs(path)); setPanel(panel === "rename" ? "none" : "rename"); }}>{t.rename}</button>
        <button type="button" className="danger" data-testid="delete" onClick={() => setPanel(panel === "delete" ? "none" : "delete")}>{t.del}</button>
      </header>
      {save.state === "failed" && <p className="error banner" role="alert" data-testid="save-error">{t.saveFailed}: {save.error}</p>}
      {actionError && <p className="error banner" role="alert">{actionError}</p>}
      {panel === "rename" && (
        <form className="row banner" onSubmit={(e) => { e.preventDefault(); void rename(); }}>
          <input aria-label={t.renameTo} value={renameTo} onChange={(e) => setRenameTo(e.target.value)} autoFocus data-testid="rename-input" className="grow" />
          <button type="submit" className="primary">{t.rename}</button>
          <button type="button" onClick={() => setPanel("none")}>{t.cancel}</button>
        </form>
      )}
      {panel === "delete" && (
        <div className="row banner">
          <span className="grow">{t.confirmDelete(relativeToDocs(path))}</span>
          <button type="button" className="danger" data-testid="confirm-delete" onClick={() => void remove()}>{t.del}</button>
          <button type="button" onClick={() => setPanel("none")}>{t.cancel}</button>
        </div>
      )}
      <div className={panel === "history" ? "doc-body with-history" : "doc-body"}>
        <div className="doc-main" hidden={mode !== "edit"}>
          <EditorPane docKey={`${vault}\u0000${path}`} initial={load.text} hostText={hostText} onChange={onChange} onSave={() => void saveNow()} />
        </div>
        {mode === "preview" && (
          <div className="doc-main">
            <Suspense fallback={<Spinner label="…" />}>
              <Preview vault={vault} path={path} text={previewText} onOpen={(p) => navigate({ view: "docs", path: p })} />
            </Suspense>
          </div>
        )}
        {panel === "history" && <HistoryPanel vault={vault} path={path} onClose={() => setPanel("none")} />}
      </div>
    </div>
  );
}
