// A text shown up to a bound, with a button that shows more of it: the engine never lays out more
// of one text than the page can take in a frame's worth of work.
import { useEffect, useState, type ReactNode } from "react";
import { useTexts } from "../i18n/texts";
import { clipText, SHOWN_STEP } from "./longText";

/** The start of `text` within the bound, and a way to show more; the bound starts over with `resetKey`. */
export function useBoundedText(text: string, resetKey: unknown): { shown: string; more: ReactNode } {
  const [limit, setLimit] = useState(SHOWN_STEP);
  useEffect(() => setLimit(SHOWN_STEP), [resetKey]);
  const { shown, hidden } = clipText(text, limit);
  return { shown, more: hidden > 0 ? <ShowMore hidden={hidden} onMore={() => setLimit((l) => l + SHOWN_STEP)} /> : null };
}

function ShowMore({ hidden, onMore }: { hidden: number; onMore(): void }) {
  const texts = useTexts();
  return (
    <button type="button" className="show-more" data-testid="show-more" onClick={onMore}>
      {texts.showMore(hidden)}
    </button>
  );
}
