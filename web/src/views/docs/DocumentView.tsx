// One open Markdown document: editing with saves on Ctrl+S and after a second without typing,
// the preview, rename or move, delete and its history. An unsaved edit is never dropped: a save
// that fails keeps the text with the error shown, and leaving the document saves it first. What
// changes in the file outside the page (a pull, `git`, another program) comes into the editor when
// the window comes back, after a pull and before every save (vault/docOps.ts).
// What opening a document needs is readied ahead, while the page is idle (prepareDocumentView).
import { Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { errorText } from "../../bridge";
import * as pendingSaves from "../../app/pendingSaves";
import EditorPane, { type EditorAccess } from "../../editor/EditorPane";
import { warmEditor } from "../../editor/warmUp";
import { useDocsTexts } from "../../i18n/docsTexts";
import { navigate } from "../../routing/route";
import { Spinner } from "../../ui/Spinner";
import { preloadable } from "../../ui/preloadable";
import { useAfter } from "../../ui/useAfter";
import { docHost } from "../../vault/docHost";
import { OpenDocument, type DocOutcome } from "../../vault/docOps";
import { SaveSchedule } from "../../vault/saveSchedule";
import { useVaultStore } from "../../vault/store";
import { hasConflictMarkers } from "../../vault/syncProblems";
import { focusTree, takeEditorFocus } from "./focusIntent";
import { HistoryPanel } from "./HistoryPanel";
import { OverlapBanner, type OverlapState } from "./OverlapBanner";
import { docsPath, relativeToDocs } from "./TreePanel";

const Preview = preloadable(() => import("../../preview/Preview").then((m) => m.Preview));

/** Readies the editor, then in a later task loads the preview's renderer. */
export function prepareDocumentView(): void {
  warmEditor();
  setTimeout(() => void Preview.preload(), 0);
}

// The native side's refusal of a file whose bytes are not UTF-8.
const isNotUtf8 = (error: string) => error.endsWith("stream did not contain valid UTF-8");

// A read shorter than this shows no spinner.
const SPINNER_AFTER_MS = 150;

type Load = { state: "loading" } | { state: "gone" } | { state: "error"; error: string } | { state: "ready"; text: string };
type Save =
  | { state: "saved" } | { state: "unsaved" } | { state: "saving" } | { state: "failed"; error: string }
  | { state: "conflict" };

export function DocumentView({ vault, path, onChanged }: { vault: string; path: string; onChanged(): Promise<void> }) {
  const t = useDocsTexts();
  const pulled = useVaultStore().pulled[vault] ?? 0;
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const slowLoad = useAfter(load.state === "loading", SPINNER_AFTER_MS);
  const [save, setSave] = useState<Save>({ state: "saved" });
  const [overlap, setOverlap] = useState<OverlapState | null>(null);
  const [mode, setMode] = useState<"edit" | "preview">("edit");
  const [previewText, setPreviewText] = useState("");
  const [panel, setPanel] = useState<"none" | "history" | "rename" | "delete">("none");
  const [renameTo, setRenameTo] = useState("");
  const [actionError, setActionError] = useState<string | null>(null);

  // The editor's current text, read lazily: a keystroke in a large document stays cheap. Null
  // until the file's text is shown: a view left before that has nothing to save.
  const latest = useRef<string | null | (() => string)>(null);
  const current = {
    get current(): string | null {
      if (typeof latest.current === "function") latest.current = latest.current();
      return latest.current;
    },
    set current(text: string | null) {
      latest.current = text;
    },
  };
  const editor = useRef<EditorAccess | null>(null);
  const doc = useRef<OpenDocument | null>(null);
  if (!doc.current) {
    doc.current = new OpenDocument(docHost, vault, path, {
      text: () => current.current,
      show: (text) => {
        editor.current?.show(text);
        current.current = text;
        setPreviewText(text);
      },
    });
  }
  const saveError = useRef("");
  const schedule = useRef<SaveSchedule | null>(null);
  if (!schedule.current) {
    schedule.current = new SaveSchedule({
      save: () => void saveNow(),
      composing: () => editor.current?.composing() ?? false,
    });
  }
  const clearTimer = () => schedule.current?.clear();
  // An edit is still unsaved: it gets saved as any edit is.
  const saveLater = () => schedule.current?.ensure();

  // What a step on the file left: the editor's text on disk, merged with the file's changes, or
  // both sides shown where they overlap.
  const settle = useCallback((outcome: DocOutcome) => {
    const open = doc.current as OpenDocument;
    if (outcome.kind === "overlap") {
      saveError.current = outcome.theirs === null ? t.deletedOnDisk(open.path) : t.overlapping(open.path);
      setOverlap({ theirs: outcome.theirs, overlaps: outcome.overlaps });
      setSave({ state: "conflict" });
      return;
    }
    if (outcome.kind === "left") return;
    setOverlap(null);
    if (outcome.kind === "missing") return setLoad({ state: "gone" });
    if (open.holds(current.current)) return setSave({ state: "saved" });
    setSave({ state: "unsaved" });
    // The file's changes came in under unsaved edits: they are written as any edit is.
    saveLater();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Answers why the text is not on disk, as a sentence for the user, or null once it is.
  const saveNow = useCallback(async (): Promise<string | null> => {
    clearTimer();
    const open = doc.current as OpenDocument;
    if (!open.holds(current.current)) setSave({ state: "saving" });
    try {
      const outcome = await open.save();
      settle(outcome);
      return outcome.kind === "overlap" ? t.chooseFirst(relativeToDocs(open.path)) : null;
    } catch (error) {
      saveError.current = errorText(error);
      setSave({ state: "failed", error: saveError.current });
      return `${vault}/${open.path}: ${saveError.current}`;
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [settle]);

  // Reads the file again (a sync pulled, the window came back): what changed on disk comes into
  // the editor, under the user's unsaved edits.
  const refresh = useCallback(() => {
    doc.current?.refresh().then(settle, () => {});
  }, [settle]);

  useEffect(() => {
    let live = true;
    const open = doc.current as OpenDocument;
    open.load().then(
      (text) => {
        if (!live) return;
        if (text === null) return setLoad({ state: "gone" });
        current.current = text;
        // The editor is made in the task the text arrives in, not in one React schedules later.
        flushSync(() => {
          setPreviewText(text);
          setLoad({ state: "ready", text });
        });
      },
      (error) => live && setLoad({ state: "error", error: errorText(error) }),
    );
    const flush = async () => {
      const failed = await saveNow();
      if (failed !== null) throw new Error(failed);
    };
    const unregister = pendingSaves.register(flush);
    window.addEventListener("focus", refresh);
    return () => {
      live = false;
      unregister();
      window.removeEventListener("focus", refresh);
      clearTimer();
      // Leaving with an edit still waiting: it is written now (at the document's path as it is
      // then), and stays pending until it is.
      if (!open.holds(current.current)) {
        const leaving = flush();
        const release = pendingSaves.register(() => leaving);
        leaving.then(release, release);
      }
    };
    // One document per view: the view is made anew for another.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The remote changed the vault: the document is read again, whether edited or not.
  useEffect(() => {
    if (pulled === 0 || load.state !== "ready") return;
    refresh();
    // Only a new pull reloads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pulled]);

  // A document just created is for typing into.
  useEffect(() => {
    if (load.state === "ready" && takeEditorFocus(vault, path)) editor.current?.focusAtFirstLineEnd();
  }, [load.state, vault, path]);

  const onChange = useCallback(
    (text: () => string) => {
      latest.current = text;
      doc.current?.edited();
      setSave((s) => (s.state === "unsaved" || s.state === "conflict" ? s : { state: "unsaved" }));
      schedule.current?.edited();
    },
    [],
  );

  const keepMine = () => {
    clearTimer();
    doc.current?.keepMine(overlap?.theirs ?? null).then(settle, (error) => {
      saveError.current = errorText(error);
      setSave({ state: "failed", error: saveError.current });
    });
  };

  const takeTheirs = () => {
    clearTimer();
    doc.current?.takeTheirs().then(settle, (error) => setActionError(errorText(error)));
  };

  const rename = async () => {
    const to = docsPath(renameTo);
    if (!to) return setActionError(t.invalidPath(renameTo));
    clearTimer();
    try {
      // The move waits for the saves before it; the text typed until then goes to the new path.
      settle(await (doc.current as OpenDocument).rename(to));
      await onChanged();
      navigate({ view: "docs", path: to });
    } catch (error) {
      setActionError(errorText(error));
      // The typing stays unsaved under the old name: it is saved there as any edit is.
      if (!doc.current?.holds(current.current)) saveLater();
    }
  };

  const remove = async () => {
    clearTimer();
    try {
      await (doc.current as OpenDocument).remove();
      await onChanged();
      navigate({ view: "docs", path: null });
      focusTree();
    } catch (error) {
      setActionError(errorText(error));
      if (!doc.current?.holds(current.current)) void saveNow();
    }
  };

  // A file git left holding both versions of a conflict is on disk as it is, but not done with.
  const marked = useMemo(() => save.state === "saved" && load.state === "ready" && hasConflictMarkers(current.current ?? ""),
    // The text is read when a step on the file settles or the document loads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [save, load]);

  if (load.state === "loading") return <div className="doc-pane">{slowLoad && <Spinner label="…" />}</div>;
  if (load.state === "gone") return <div className="doc-pane"><p className="muted" data-testid="doc-gone">{t.gone}</p></div>;
  if (load.state === "error") {
    return (
      <div className="doc-pane">
        <p className="error" role="alert" data-testid="load-error">{isNotUtf8(load.error) ? t.notUtf8(relativeToDocs(path)) : load.error}</p>
      </div>
    );
  }

  const shown = marked ? "markers" : save.state;
  const saveLabel = {
    saved: t.saved, unsaved: t.unsaved, saving: t.saving, failed: t.saveFailed, conflict: t.changedOnDisk, markers: t.conflictMarkers,
  }[shown];
  return (
    <div className="doc-pane" data-open-doc={path}>
      <header className="doc-header">
        <span className="doc-path" title={path}>{relativeToDocs(path)}</span>
        <span className={`save-state ${marked ? "conflict" : save.state}`} data-testid="save-state" data-state={shown}>{saveLabel}</span>
        <span className="spacer" />
        <button type="button" aria-pressed={mode === "preview"} data-testid="toggle-preview"
          onClick={() => { setPreviewText(current.current ?? ""); setMode(mode === "edit" ? "preview" : "edit"); }}>
          {mode === "edit" ? t.preview : t.edit}
        </button>
        <button type="button" aria-pressed={panel === "history"} data-testid="history" onClick={() => setPanel(panel === "history" ? "none" : "history")}>{t.history}</button>
        <button type="button" data-testid="rename" onClick={() => { setRenameTo(relativeToDocs(path)); setPanel(panel === "rename" ? "none" : "rename"); }}>{t.rename}</button>
        <button type="button" className="danger" data-testid="delete" onClick={() => setPanel(panel === "delete" ? "none" : "delete")}>{t.del}</button>
      </header>
      {save.state === "failed" && <p className="error banner" role="alert" data-testid="save-error">{t.saveFailed}: {save.error}</p>}
      {actionError && <p className="error banner" role="alert">{actionError}</p>}
      {marked && <p className="banner" role="status" data-testid="conflict-markers">{t.markersHow}</p>}
      {overlap && <OverlapBanner path={path} overlap={overlap} onKeepMine={keepMine} onTakeTheirs={takeTheirs} />}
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
          <EditorPane docKey={`${vault}\u0000${path}`} initial={load.text} bind={(access) => { editor.current = access; }}
            onChange={onChange} onSave={() => void saveNow()} />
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
