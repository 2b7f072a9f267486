// An attachment: images inline, WAV audio playable, anything else opened with the default
// application.
import { useEffect, useState } from "react";
import { errorText, openTempFile, readDocAttachment } from "../../bridge";
import { useDocsTexts } from "../../i18n/docsTexts";
import { navigate } from "../../routing/route";
import { Spinner } from "../../ui/Spinner";
import { baseName } from "../../vault/docTree";
import { dataUrl, isImage, isWav } from "../../vault/files";
import { vaultOps } from "../../vault/store";
import { relativeToDocs } from "./TreePanel";

export function AttachmentView({ vault, path, onChanged }: { vault: string; path: string; onChanged(): Promise<void> }) {
  const t = useDocsTexts();
  const [data, setData] = useState<{ state: "loading" } | { state: "gone" } | { state: "ready"; b64: string } | { state: "error"; error: string }>({ state: "loading" });
  const [error, setError] = useState<string | null>(null);
  const [confirm, setConfirm] = useState(false);
  const inline = isImage(path) || isWav(path);
  useEffect(() => {
    let live = true;
    setData({ state: "loading" });
    if (!inline) return setData({ state: "ready", b64: "" });
    readDocAttachment(vault, path).then(
      (b64) => live && setData(b64 === null ? { state: "gone" } : { state: "ready", b64 }),
      (e) => live && setData({ state: "error", error: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, [vault, path, inline]);

  const openExternally = async () => {
    setError(null);
    try {
      const b64 = await readDocAttachment(vault, path);
      if (b64 === null) return setData({ state: "gone" });
      await openTempFile(baseName(path), b64);
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <div className="doc-pane" data-open-doc={path}>
      <header className="doc-header">
        <span className="doc-path">{relativeToDocs(path)}</span>
        <span className="spacer" />
        <button type="button" onClick={() => void openExternally()} data-testid="open-externally">{t.openExternally}</button>
        {confirm ? (
          <>
            <button type="button" className="danger" data-testid="confirm-delete" onClick={async () => {
              try {
                await vaultOps.remove(vault, path);
                await onChanged();
                navigate({ view: "docs", path: null });
              } catch (e) {
                setError(errorText(e));
              }
            }}>{t.del}</button>
            <button type="button" onClick={() => setConfirm(false)}>{t.cancel}</button>
          </>
        ) : (
          <button type="button" className="danger" data-testid="delete" onClick={() => setConfirm(true)}>{t.del}</button>
        )}
      </header>
      {error && <p className="error banner" role="alert">{error}</p>}
      <div className="attachment">
        {data.state === "loading" && <Spinner label="…" />}
        {data.state === "gone" && <p className="muted">{t.gone}</p>}
        {data.state === "error" && <p className="error" role="alert">{data.error}</p>}
        {data.state === "ready" && isImage(path) && <img src={dataUrl(path, data.b64)} alt={baseName(path)} data-testid="attachment-image" />}
        {data.state === "ready" && isWav(path) && <audio controls src={dataUrl(path, data.b64)} data-testid="attachment-audio" />}
        {data.state === "ready" && !inline && <p className="muted">{baseName(path)}</p>}
      </div>
    </div>
  );
}
