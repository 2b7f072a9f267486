// The file changed on disk in the lines the user is editing (or was deleted): both sides of each
// place, the user's choice, and the file's whole version one click away. The texts are shown as
// text, never as markup.
import { useState } from "react";
import { useDocsTexts } from "../../i18n/docsTexts";
import type { Overlap } from "../../vault/merge";
import { relativeToDocs } from "./TreePanel";

export interface OverlapState {
  theirs: string | null;
  overlaps: Overlap[];
}

export function OverlapBanner({ path, overlap, onKeepMine, onTakeTheirs }: {
  path: string;
  overlap: OverlapState;
  onKeepMine(): void;
  onTakeTheirs(): void;
}) {
  const t = useDocsTexts();
  const [showFile, setShowFile] = useState(false);
  const name = relativeToDocs(path);
  return (
    <div className="banner overlap" role="alert" data-testid="overlap">
      <p>{overlap.theirs === null ? t.deletedOnDisk(name) : t.overlapping(name)}</p>
      {overlap.overlaps.map((o, i) => (
        <div className="overlap-sides row" key={i} data-testid="overlap-sides">
          <figure className="grow">
            <figcaption>{t.yours}</figcaption>
            <pre data-side="mine">{o.mine}</pre>
          </figure>
          <figure className="grow">
            <figcaption>{t.onDisk}</figcaption>
            <pre data-side="theirs">{o.theirs}</pre>
          </figure>
        </div>
      ))}
      <div className="row">
        <button type="button" className="primary" data-testid="keep-mine" onClick={onKeepMine}>{t.keepMine}</button>
        <button type="button" data-testid="take-theirs" onClick={onTakeTheirs}>{t.takeTheirs}</button>
        {overlap.theirs !== null && (
          <button type="button" aria-pressed={showFile} data-testid="show-theirs" onClick={() => setShowFile(!showFile)}>
            {showFile ? t.hideTheirs : t.showTheirs}
          </button>
        )}
      </div>
      {showFile && overlap.theirs !== null && <pre className="overlap-file" data-testid="theirs-text">{overlap.theirs}</pre>}
    </div>
  );
}
