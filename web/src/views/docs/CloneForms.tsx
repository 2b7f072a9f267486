// The two ways to clone a vault: a GitHub repository by owner/name, or any repository by its URL.
// A clone uses the repository token typed in the settings. While git works the form shows the
// time it has taken; once started a clone cannot be stopped, so no Cancel pretends to. A clone
// that fails says so in a sentence, git's own words behind "Details"; one that finishes while the
// user reads a document leaves them there.
import { useEffect, useState, type ReactNode } from "react";
import { cloneVault, errorText } from "../../bridge";
import { gitTokenOrNull, hostedConnection } from "../../hosted/connection";
import { useDocsTexts } from "../../i18n/docsTexts";
import { useNoticeTexts, type NoticeTexts } from "../../i18n/noticeTexts";
import { navigate, parseAppRoute } from "../../routing/route";
import { Spinner } from "../../ui/Spinner";
import { cloneProblem } from "../../vault/cloneOutcome";
import { showsClonedVault } from "../../vault/cloneOutcome";
import { parseGithubRepo } from "../../vault/remote";
import { refreshVaults, selectVault, vaultMemo } from "../../vault/store";
import { Details } from "./SyncNotices";

type Outcome =
  | { kind: "error"; sentence: string; details: string | null }
  | { kind: "warn"; sentence: string }
  | { kind: "cloned"; vault: string };

function useElapsedSeconds(running: boolean): number {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    if (!running) return;
    const started = Date.now();
    setSeconds(0);
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [running]);
  return seconds;
}

/** Shows the cloned vault, or, when the user is reading a document, offers to. */
async function finishClone(vault: string): Promise<boolean> {
  await refreshVaults();
  if (!showsClonedVault(parseAppRoute(window.location.hash))) return false;
  selectVault(vault);
  navigate({ view: "docs", path: null });
  return true;
}

function OutcomeNote({ outcome, t }: { outcome: Outcome; t: NoticeTexts }) {
  if (outcome.kind === "cloned") {
    return (
      <p className="row small" role="status" data-testid="clone-done">
        <span className="grow">{t.cloned(outcome.vault)}</span>
        <button type="button" onClick={() => { selectVault(outcome.vault); navigate({ view: "docs", path: null }); }}>{t.showVault}</button>
      </p>
    );
  }
  if (outcome.kind === "warn") return <p className="warn small" role="alert">{outcome.sentence}</p>;
  return (
    <div className="error small" role="alert" data-testid="clone-error">
      <p>{outcome.sentence}</p>
      {outcome.details && <Details text={outcome.details} />}
    </div>
  );
}

function CloneButtons({ busy, ready, onCancel, t }: { busy: boolean; ready: boolean; onCancel?: () => void; t: NoticeTexts }) {
  const docs = useDocsTexts();
  const seconds = useElapsedSeconds(busy);
  if (busy) {
    return (
      <div className="stack clone-working" data-testid="clone-working">
        <Spinner label={t.cloneWorking(seconds)} />
        <p className="muted small">{t.cloneGoesOn}</p>
      </div>
    );
  }
  return (
    <div className="row">
      <button className="primary" type="submit" disabled={!ready}>{docs.clone}</button>
      {onCancel && <button type="button" onClick={onCancel}>{docs.cancel}</button>}
    </div>
  );
}

function CloneForm({ testId, onSubmit, onDone, ready, children }: {
  testId: string;
  onSubmit(): Promise<Outcome | null>;
  /** Closes the form; a form that stays (the first start's) has none and offers no Cancel. */
  onDone?: () => void;
  ready: boolean;
  children: ReactNode;
}) {
  const t = useNoticeTexts();
  const docs = useDocsTexts();
  const [busy, setBusy] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setOutcome(null);
    try {
      const made = await onSubmit();
      if (made) setOutcome(made);
      else onDone?.();
    } finally {
      setBusy(false);
    }
  };
  return (
    <form className="stack" onSubmit={submit} data-testid={testId} aria-busy={busy}>
      {children}
      <p className="muted small">{docs.token}</p>
      <CloneButtons busy={busy} ready={ready} onCancel={onDone} t={t} />
      {outcome && <OutcomeNote outcome={outcome} t={t} />}
    </form>
  );
}

export function GithubClone({ onDone, autoFocus = true }: { onDone?: () => void; autoFocus?: boolean }) {
  const t = useDocsTexts();
  const notices = useNoticeTexts();
  const [repo, setRepo] = useState("");
  const submit = async (): Promise<Outcome | null> => {
    const parsed = parseGithubRepo(repo);
    if (!parsed) return { kind: "error", sentence: t.badRepo(repo), details: null };
    try {
      const ensured = await vaultMemo.ensure(parsed, gitTokenOrNull(hostedConnection()));
      const shown = await finishClone(ensured.name);
      if (ensured.staleWarning) return { kind: "warn", sentence: t.staleWarning(ensured.name) };
      return shown ? null : { kind: "cloned", vault: ensured.name };
    } catch (error) {
      return { kind: "error", ...cloneProblem(notices, parsed.cloneUrl, errorText(error)) };
    }
  };
  return (
    <CloneForm testId="clone-github" onSubmit={submit} onDone={onDone} ready={repo.trim() !== ""}>
      <input aria-label={t.cloneGithub} placeholder={t.cloneGithubHint} value={repo} onChange={(e) => setRepo(e.target.value)} autoFocus={autoFocus} />
    </CloneForm>
  );
}

export function UrlClone({ onDone, autoFocus = true }: { onDone?: () => void; autoFocus?: boolean }) {
  const t = useDocsTexts();
  const notices = useNoticeTexts();
  const [url, setUrl] = useState("");
  const [name, setName] = useState("");
  const submit = async (): Promise<Outcome | null> => {
    try {
      const vault = await cloneVault(url.trim(), name.trim(), gitTokenOrNull(hostedConnection()));
      return (await finishClone(vault.name)) ? null : { kind: "cloned", vault: vault.name };
    } catch (error) {
      return { kind: "error", ...cloneProblem(notices, url.trim(), errorText(error)) };
    }
  };
  return (
    <CloneForm testId="clone-url" onSubmit={submit} onDone={onDone} ready={url.trim() !== "" && name.trim() !== ""}>
      <input aria-label={t.url} placeholder={t.url} value={url} onChange={(e) => setUrl(e.target.value)} autoFocus={autoFocus} name="url" />
      <p className="muted small" data-testid="url-forms">{notices.urlForms}</p>
      <input aria-label={t.vaultName} placeholder={t.vaultName} value={name} onChange={(e) => setName(e.target.value)} name="name" />
    </CloneForm>
  );
}
