// The rendered document, up to a bound (the rest a click away). Relative images, sounds and videos are read from the vault; a link opens
// another document or attachment here, or a web page in the browser (links.ts).
import { useEffect, useMemo, useRef } from "react";
import { readDocAttachment } from "../bridge";
import { dataUrl, isImage, mimeOf } from "../vault/files";
import { useBoundedText } from "./Bounded";
import { isRelative, onMarkdownClick, resolveRelative } from "./links";
import "./preview.css";
import { renderMarkdown } from "./render";

const isMedia = (path: string) => /^(?:audio|video)\//.test(mimeOf(path));

export function Preview({ vault, path, text, onOpen }: { vault: string; path: string; text: string; onOpen(path: string): void }) {
  const { shown, more } = useBoundedText(text, path);
  const html = useMemo(() => renderMarkdown(shown), [shown]);
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const root = host.current;
    if (!root) return;
    for (const element of root.querySelectorAll("img[src], audio[src], video[src], source[src]")) {
      const src = element.getAttribute("src") ?? "";
      const target = isRelative(src) ? resolveRelative(path, src) : null;
      if (!target || !(element.nodeName === "IMG" ? isImage(target) : isMedia(target))) continue;
      readDocAttachment(vault, target).then((b64) => {
        if (b64 === null) return;
        element.setAttribute("src", dataUrl(target, b64));
        // A source already chosen is read again only when its media element reloads.
        if (element.nodeName === "SOURCE") (element.parentElement as HTMLMediaElement | null)?.load?.();
      }, () => {});
    }
  }, [html, vault, path]);
  return (
    <>
      <div ref={host} className="preview markdown-body" data-testid="preview" onClick={(e) => onMarkdownClick(e, path, onOpen)}
        dangerouslySetInnerHTML={{ __html: html }} />
      {more}
    </>
  );
}
